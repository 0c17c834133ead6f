// What an operator meets in both interfaces, in Chromium against the program
// without a sound card (destination 0 at 127.0.0.1:8854): a typed value goes
// out only once finished, the meter bar's displays draw after navigation,
// slider values and every page fit a phone's window, a touch stroke draws on
// an equaliser display while a swipe on any other display scrolls the page, the classic fields show what the server keeps and
// refuse what is no number, its password entries are masked and cleared once
// used, and no classic box shows a broken image.
// Usage: node operator-pages.cjs BASE_URL ARTIFACT_DIR. Exits 0, or 1 naming
// the failed step.
"use strict";
const assert = require("node:assert");
const fs = require("node:fs");
const path = require("node:path");
const { classicSession, jsonRead, jsonUntil, poll, recordRequests, requestCount, requestsAfter, runScenario, sleep,
        step, watchPage, watchedPage } = require("./browser-support.cjs");

const [base, artifacts] = process.argv.slice(2);
const PASSWORD_KEY = "310656242fce9f073af2b26e6aa50258";  // the stream key of the password "secret"

// The records of widget `id` that carry a value, in "/update" requests.
const valueRecords = (requests, id) => requests.flatMap((request) => request.split("/").filter((record) => {
  const fields = record.split(",");
  return fields[0] === String(id) && fields.length > 5;
}));

// The classic page of that menu entry, its engine having read a reply for
// the widget `id`; its requests are recorded (recordRequests).
async function classicPage(context, errors, session, menu, id) {
  const page = await context.newPage();
  watchPage(page, errors);
  await recordRequests(page);
  await page.goto(base + "/right/" + menu + ",1000?" + session);
  await page.waitForFunction((w) => typeof WIDGET !== "undefined" && WIDGET[w] !== undefined &&
    WIDGET[w].initialized === true && WIDGET[w].is_new === false, id);
  return page;
}

// Painted pixels (alpha above 0) of each canvas in the meter bar.
const meterBarPainted = (page) => page.$$eval(".meter-bar canvas", (canvases) => canvases.map((c) => {
  const data = c.getContext("2d").getImageData(0, 0, c.width, c.height).data;
  let painted = 0;
  for (let i = 3; i < data.length; i += 4) if (data[i] > 0) painted++;
  return painted;
}));

// A touch stroke through the points (window coordinates), as a finger makes it.
async function touchStroke(context, page, points) {
  const cdp = await context.newCDPSession(page);
  await cdp.send("Emulation.setTouchEmulationEnabled", { enabled: true, maxTouchPoints: 1 });
  await cdp.send("Input.dispatchTouchEvent", { type: "touchStart", touchPoints: [points[0]] });
  for (const point of points.slice(1)) {
    await cdp.send("Input.dispatchTouchEvent", { type: "touchMove", touchPoints: [point] });
    await sleep(20);
  }
  await cdp.send("Input.dispatchTouchEvent", { type: "touchEnd", touchPoints: [] });
  await cdp.detach();
}

// What a display's wrapper offers a finger and the mouse: its canvas's touch
// action and the texts of its reset buttons.
function displayControls(wrapper) {
  const buttons = [...wrapper.querySelectorAll(".wave-controls button")].map((b) => b.textContent.trim())
    .filter((t) => t !== "");
  return { touchAction: getComputedStyle(wrapper.querySelector("canvas")).touchAction, buttons };
}

fs.mkdirSync(artifacts, { recursive: true });

runScenario(async (context, errors) => {
  const session = await classicSession(base);

  await step("a typed value goes out once finished, never letter by letter", async () => {
    const app = await watchedPage(context, errors, { width: 1280, height: 900 });
    await recordRequests(app);
    await app.goto(base + "/stream");
    await app.waitForSelector("#widget4417 input");
    const classic = await classicPage(context, errors, session, 11792, 4417);
    const cases = [
      // [interface, page, field, widget, typed, finishing key]
      ["application", app, "#widget4317 input", 4317, "127.0.0.9", "Enter"],
      ["application", app, "#widget4417 input", 4417, "9001", "Tab"],
      ["classic", classic, "#string_4317", 4317, "127.0.0.8", "Enter"],
      ["classic", classic, "#slider_4417", 4417, "9002", "Tab"],
    ];
    for (const [ui, page, field, id, typed, finish] of cases) {
      const what = ui + " " + id + " finished by " + finish;
      const before = (await jsonRead(base, { [id]: {} }))[id].value;
      // In front, as the tab an operator types into is: a tab behind runs
      // its engine (and so sends its requests) far more slowly.
      await page.bringToFront();
      const from = await requestCount(page);
      await page.click(field);
      await page.keyboard.press("Control+A");
      for (const key of typed) {
        await page.keyboard.press(key);
        // Two requests built after the key: a letter handed over would be in
        // them, and the server has answered the first.
        const sent = await requestsAfter(page, from, (await requestCount(page)) - from + 2);
        assert.deepStrictEqual(valueRecords(sent, id), [], what + ": sent while typed");
        assert.strictEqual((await jsonRead(base, { [id]: {} }))[id].value, before, what + ": taken while typed");
      }
      await page.keyboard.press(finish);
      await jsonUntil(base, { [id]: {} }, (v) => v[id].value === typed, what);
      // The finished value went out in a record the checks above look for.
      assert.notDeepStrictEqual(valueRecords(await requestsAfter(page, from, 0), id), [], what + ": sent once finished");
    }
    await app.close();
    await classic.close();
  });

  await step("the meter bar's displays still draw 3 s after navigating", async () => {
    const page = await watchedPage(context, errors, { width: 1280, height: 900 });
    await page.goto(base + "/stream");
    await page.waitForSelector(".meter-bar canvas");
    const allPainted = () => poll("painted displays", async () => {
      const painted = await meterBarPainted(page);
      return { ok: painted.length > 0 && painted.every((n) => n > 0), painted };
    });
    await allPainted();
    // The new page brings a meter bar of its own, whose displays take over
    // the views that the old page releases. Without input a display is painted
    // once, when its first record comes: a release that came twice would
    // leave it blank for good. So: painted, once the old page is gone and at
    // least 3 s have passed.
    await page.click(".nav-left .nav-link >> text=Security");
    await page.waitForURL(/\/security$/);
    await page.waitForFunction(() => document.querySelectorAll(".bvx-page").length === 1 &&
      document.querySelector(".bvx-page").textContent.includes("Password Protected Stream"));
    await sleep(3000);
    await allPainted();
    await page.close();
  });

  await step("a slider's value text is shown whole", async () => {
    const page = await watchedPage(context, errors, { width: 1280, height: 900 });
    await page.goto(base + "/stream");
    await page.waitForSelector("#widget4589 .widget-header input");
    await poll("every slider value shown whole", async () => {
      const fields = await page.$$eval(".widget-header input", (inputs) => inputs.filter((i) => i.offsetParent)
        .map((i) => ({ value: i.value, scroll: i.scrollWidth, client: i.clientWidth })));
      return { ok: fields.length >= 4 && fields.every((f) => / \S/.test(f.value) && f.scroll <= f.client), fields };
    });
    await page.close();
  });

  await step("at 390 x 844 no element of any application page is wider than the window", async () => {
    const page = await watchedPage(context, errors, { width: 390, height: 844 });
    await recordRequests(page);
    for (const route of ["/stream", "/soundcards", "/security", "/gps", "/system_info"]) {
      await page.goto(base + route);
      await page.waitForSelector(".bvx-page .menu");
      // Every advanced section open: its fields must fit as well, with the
      // values the server gives them (the answer to a request built after the
      // sections opened has been read once the one after it goes out) and
      // the page's fonts.
      for (const toggle of await page.$$(".advanced-toggle")) await toggle.click();
      await page.waitForFunction(() => [...document.querySelectorAll(".advanced-toggle")]
        .every((t) => t.textContent.includes("Hide advanced settings")));
      await requestsAfter(page, await requestCount(page), 2);
      await page.evaluate(() => document.fonts.ready.then(() => true));
      const wide = await page.evaluate(() => {
        const out = [];
        for (const e of document.body.querySelectorAll("*")) {
          const box = e.getBoundingClientRect();
          if (box.width > innerWidth || box.right > innerWidth + 0.5) {
            out.push(e.tagName + "." + e.className + " " + box.width);
          }
        }
        return { page: document.documentElement.scrollWidth, window: innerWidth, wide: out.slice(0, 10) };
      });
      await page.screenshot({ path: path.join(artifacts, "application" + route.replace("/", "-") + "-390.png"),
                              fullPage: true });
      assert.deepStrictEqual(wide.wide, [], route);
      assert.ok(wide.page <= wide.window, route + " " + JSON.stringify(wide));
    }
    await page.close();
  });

  await step("a touch stroke across an equaliser display goes out as a mouse stroke, the page still", async () => {
    // No parameter of this system is an equaliser curve: two are declared in
    // the page, shown by the display component and given a flat curve of nine
    // points through the engine's own reply reader. The server knows neither
    // id and answers their records with nothing.
    const page = await watchedPage(context, errors, { width: 390, height: 844 });
    await recordRequests(page);
    // What the records of equaliser `id` in these requests carry after their fifth field.
    const curves = (requests, id) => valueRecords(requests, id).map((record) => record.split(",").slice(5).join(","));
    await page.goto(base + "/stream");
    await page.waitForSelector("#widget4317 input");
    await page.evaluate(() => {
      for (const id of [65000, 65001]) {
        AddWidget(id, true, true, ["Equaliser " + id], [""], false, true);
        WIDGET[id].type = WIDGETTYPE.PEQ;
        WIDGET[id].canvas_max_width = 1024;
        Vue.observable(WIDGET[id]);
        const host = document.createElement("div");
        host.id = "peq" + id;
        host.style.width = "300px";
        document.body.insertBefore(host, document.body.firstChild);
        new Vue({ render: (h) => h("widget-base", { props: { id } }) }).$mount(host.appendChild(document.createElement("div")));
      }
    });
    await page.waitForFunction(() => [65000, 65001].every((id) => WIDGET[id].view && WIDGET[id].view[0].viewing));
    await page.evaluate(() => {
      for (const id of [65000, 65001]) {
        const view = WIDGET[id].view[0];
        const flat = new Array(9).fill(32768);
        const payload = [view.browserWidth, view.browserHeight, 1, 3, 12, 0, 0, 9, ...flat, 0, 0];
        parseReply(Uint16Array.from([4, payload.length + 1, id, 0, ...payload, 9999]));
      }
    });
    // A mostly upward stroke, which would scroll the page if the display let it.
    const stroke = async (id, touch) => {
      const box = await page.locator("#peq" + id + " canvas").boundingBox();
      const at = (t) => ({ x: box.x + (0.2 + 0.3 * t) * box.width, y: box.y + (0.95 - 0.9 * t) * box.height });
      if (!touch) {
        await page.mouse.move(at(0).x, at(0).y);
        await page.mouse.down();
        for (let k = 1; k <= 8; k++) await page.mouse.move(at(k / 8).x, at(k / 8).y);
        await page.mouse.up();
        return;
      }
      await touchStroke(context, page, Array.from({ length: 9 }, (_, k) => at(k / 8)));
    };
    // Only a display drawn on takes the touch and shows its reset controls.
    for (const id of [65000, 65001]) {
      const shown = await page.$eval("#peq" + id + " .wave-wrapper", displayControls);
      assert.deepStrictEqual(shown, { touchAction: "none", buttons: ["Revert", "Flat"] }, "equaliser " + id);
    }
    await stroke(65000, false);
    const scrolled = await page.evaluate(() => scrollY);
    await stroke(65001, true);
    // The drawn points stay pending (no reply comes for them): a request
    // built after the strokes carries all of them.
    const after = await requestCount(page);
    const { mouse, touch } = await poll("requests after both strokes", async () => {
      const requests = await requestsAfter(page, after, 1);
      const last = { mouse: curves(requests, 65000).pop(), touch: curves(requests, 65001).pop() };
      return { ok: last.mouse !== undefined && last.touch !== undefined, ...last };
    });
    assert.match(mouse, /^1(,\d+,\d+){3,}$/, "the mouse stroke's points");
    assert.strictEqual(touch, mouse, "the touch stroke's points");
    assert.strictEqual(await page.evaluate(() => scrollY), scrolled, "the page scrolled under the stroke");
    await page.close();
  });

  await step("at 390 x 844 a swipe that starts on a display scrolls each page that shows one", async () => {
    // The meter bar's displays and the waveforms of "/soundcards" are editable
    // value displays, yet nothing is drawn on them: the page takes the swipe,
    // and they show no reset controls.
    // One tab, moved between the pages by its menu: the program keeps only so
    // many sessions, and the classic steps below still need theirs.
    const page = await watchedPage(context, errors, { width: 390, height: 844 });
    await page.goto(base + "/stream");
    await page.waitForSelector(".meter-bar canvas");
    // Closed, "/security" just fits the window: room below the pages, so
    // that every page has somewhere to scroll.
    await page.evaluate(() => {
      const room = document.createElement("div");
      room.style.height = "1000px";
      document.body.appendChild(room);
    });
    for (const [route, entry] of [["/stream", ""], ["/soundcards", "Input"], ["/security", "Security"],
                                  ["/gps", "GPS"]]) {
      if (entry !== "") {
        await page.click(".navbar-toggle-button");
        await page.click(".nav-left .nav-link >> text=" + entry);
        await page.waitForURL(new RegExp(route + "$"));
        await page.waitForSelector(".meter-bar canvas");
      }
      const displays = page.locator(".wave-wrapper");
      const count = await displays.count();
      assert.ok(count >= (route === "/soundcards" ? 4 : 2), route + ": " + count + " displays");
      for (let i = 0; i < count; i++) {
        const display = displays.nth(i);
        await display.evaluate((d) => d.scrollIntoView({ block: "center" }));
        // Painted, a display has had a record, which tells whether it is editable.
        await poll(route + ": display " + i + " painted", async () => {
          const painted = await display.locator("canvas").evaluate((c) =>
            c.getContext("2d").getImageData(0, 0, c.width, c.height).data.some((v, k) => k % 4 === 3 && v > 0));
          return { ok: painted };
        });
        assert.deepStrictEqual(await display.evaluate(displayControls), { touchAction: "auto", buttons: [] },
                               route + " display " + i);
        const box = await display.locator("canvas").boundingBox();
        const before = await page.evaluate(() => scrollY);
        // A finger moving up scrolls the page down, one moving down back up.
        const dy = before < 200 ? -150 : 150;
        const x = box.x + box.width / 2, y = box.y + box.height / 2;
        await touchStroke(context, page, Array.from({ length: 9 }, (_, k) => ({ x, y: y + (dy * k) / 8 })));
        await poll(route + ": a swipe from display " + i + " scrolls the page", async () => {
          const now = await page.evaluate(() => scrollY);
          return { ok: dy < 0 ? now > before + 50 : now < before - 50, before, now };
        });
      }
    }
    await page.close();
  });

  await step("the classic port field shows the stored port again once 99999 is answered", async () => {
    const page = await classicPage(context, errors, session, 11792, 4417);
    const stored = (await jsonRead(base, { 4417: {} }))["4417"].value;
    assert.notStrictEqual(stored, "65535");
    // Outside 1 .. 65535: ignored, and the answer brings the stored port back.
    await page.fill("#slider_4417", "99999");
    await page.press("#slider_4417", "Enter");
    await page.waitForFunction((port) => document.getElementById("slider_4417").value === port, stored);
    assert.strictEqual((await jsonRead(base, { 4417: {} }))["4417"].value, stored);
    await page.fill("#slider_4417", "65535");
    await page.press("#slider_4417", "Enter");
    await jsonUntil(base, { 4417: {} }, (v) => v["4417"].value === "65535", "the port stored");
    await page.waitForFunction(() => document.getElementById("slider_4417").value === "65535");
    await page.close();
  });

  await step("the classic port field takes a port, refuses what is none and shows the stored one again", async () => {
    const page = await classicPage(context, errors, session, 11792, 4417);
    await page.fill("#slider_4417", "9003");
    await page.press("#slider_4417", "Enter");
    await jsonUntil(base, { 4417: {} }, (v) => v["4417"].value === "9003", "the port stored");
    for (const typed of ["abc", "-5", "0", "65536"]) {
      await page.fill("#slider_4417", typed);
      await page.press("#slider_4417", "Enter");
      // Once the change is answered the field shows what the server keeps.
      await poll("the field shows the stored port after " + typed, async () => {
        const shown = await page.inputValue("#slider_4417");
        return { ok: shown === "9003", shown };
      });
      assert.strictEqual((await jsonRead(base, { 4417: {} }))["4417"].value, "9003", "after " + typed);
    }
    await page.close();
  });

  await step("the classic password entries are masked, and the password is emptied once used", async () => {
    const page = await classicPage(context, errors, session, 11792, 11284);
    const types = await page.$$eval("#string_11284, #string_11286", (inputs) => inputs.map((i) => i.type));
    assert.deepStrictEqual(types, ["password", "password"]);
    await page.fill("#string_11284", "secret");
    await page.press("#string_11284", "Tab");
    await jsonUntil(base, { 11284: {} }, (v) => v["11284"].value === "*", "the password entry stored");
    await page.waitForFunction(() => document.getElementById("external_11285").className === "enabled");
    assert.strictEqual(await page.inputValue("#string_11284"), "secret");
    await page.click("#button_11285_M", { force: true });
    await jsonUntil(base, { 5350: {} }, (v) => v["5350"].value === PASSWORD_KEY, "the stream key");
    await page.waitForFunction(() => document.getElementById("string_11284").value === "");
    assert.strictEqual(await page.getAttribute("#string_11284", "type"), "password");
    await page.close();
  });

  await step("no classic page shows a broken image", async () => {
    for (const menu of [10178, 10184, 10188, 11030, 11792, 11796]) {
      const page = await context.newPage();
      watchPage(page, errors);
      await recordRequests(page);
      // The server's last answer for each image. A busy answer is the server's own when it
      // cannot take a request in time on a loaded machine: such an image is asked again.
      // Any other failure is a broken image.
      const answers = new Map();
      const pathOf = (address) => new URL(address, base).pathname;
      page.on("response", (response) => {
        if (response.request().resourceType() === "image") answers.set(pathOf(response.url()), response.status());
      });
      page.on("requestfailed", (request) => {
        if (request.resourceType() === "image") {
          answers.set(pathOf(request.url()), "failed: " + (request.failure() || {}).errorText);
        }
      });
      await page.goto(base + "/right/" + menu + ",1000?" + session);
      // The engine's first replies set the switches' images: the page has
      // read the first two once its third request goes out.
      await requestsAfter(page, 0, 3);
      let broken = [];
      for (let attempt = 0; ; attempt++) {
        await page.waitForFunction(() => [...document.images].every((i) => i.complete));
        broken = [...new Set(await page.$$eval("img", (images) =>
          images.filter((i) => i.naturalWidth === 0).map((i) => i.getAttribute("src"))))];
        const busy = broken.filter((src) => answers.get(pathOf(src)) === 503);
        if (busy.length === 0 || busy.length < broken.length || attempt === 20) break;
        await page.$$eval("img", (images) => images.filter((i) => i.naturalWidth === 0).forEach((i) => {
          const src = i.getAttribute("src");
          i.removeAttribute("src");
          i.setAttribute("src", src);
        }));
      }
      assert.deepStrictEqual(broken.map((src) => src + " (" + answers.get(pathOf(src)) + ")"), [], "menu " + menu);
      await page.close();
    }
  });
});
