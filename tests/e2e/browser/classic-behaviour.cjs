// The classic settings pages' own behaviour in Chromium: what slider and
// switch handling hands to the engine, a display record painted on its
// canvas, the password and key entries of the Security page, and stored texts
// that must not end a script. The program runs with the white list
// "</script><script>window.pwned=1</script>" and the destination address
// a'b"c\d<e>&f.
// Usage: node classic-behaviour.cjs BASE_URL ARTIFACT_DIR. Exits 0, or 1
// naming the failed step.
"use strict";
const assert = require("node:assert");
const fs = require("node:fs");
const path = require("node:path");
const { step, classicSession, jsonRead, jsonUntil, poll, watchPage, runScenario } = require("./browser-support.cjs");

const [base, artifacts] = process.argv.slice(2);

const WHITE_LIST = "</script><script>window.pwned=1</script>";
const DESTINATION = "a'b\"c\\d<e>&f";
const PASSWORD = "secret";
const PASSWORD_HASH = "4af819fd9958927dd0aa5ddb505113e0bda62e021ab16a0fd3b9416e5d1c194f";
const PASSWORD_KEY = "310656242fce9f073af2b26e6aa50258";
const KEY = "0123456789abcdef0123456789abcdef";

const codes = (text) => [...text].map((c) => c.charCodeAt(0)).join(",");

// Resolves after n animation frames of the page: the page has run its
// handlers for whatever happened before.
const frames = (page, n) => page.evaluate((count) => new Promise((resolve) => {
  const next = (left) => (left === 0 ? resolve() : requestAnimationFrame(() => next(left - 1)));
  next(count);
}), n);

// Waits until the engine has applied the first reply to the widget.
const engineRead = (page, id) =>
  page.waitForFunction((w) => typeof WIDGET !== "undefined" && WIDGET[w] !== undefined &&
    WIDGET[w].initialized === true && WIDGET[w].is_new === false, id);

runScenario(async (context, errors) => {
  const watch = (page) => watchPage(page, errors);
  const session = await classicSession(base);
  const page = await context.newPage();
  watch(page);
  fs.mkdirSync(artifacts, { recursive: true });

  await step("the Input page runs its engine with the page's session", async () => {
    await page.goto(base + "/right/10188,1000?" + session);
    await page.waitForSelector("#slider_542");
    await page.waitForFunction(() => typeof v !== "undefined" && typeof v[542] === "number" &&
      typeof WIDGET !== "undefined" && WIDGET[542] !== undefined && WIDGET[542].initialized === true);
    const state = await page.evaluate(() => ({ gui: String(GUI_INDEX), placeAll: typeof slider_place_all }));
    assert.strictEqual(state.gui, session);
    assert.strictEqual(state.placeAll, "function");
  });

  await step("engine updates and a window resize hand nothing over", async () => {
    await page.evaluate(() => {
      window.handed = [];
      window.on_receive = (event, data) => window.handed.push({ id: data.id, value: String(data.value) });
      window.updateCalls = 0;
      for (const name of ["update_old_slider", "update_old_checkbox", "update_old_enum", "update_old_string",
                          "update_old_button"]) {
        const original = window[name];
        window[name] = function () {
          window.updateCalls++;
          return original.apply(this, arguments);
        };
      }
      window.resizes = 0;
      window.addEventListener("resize", () => window.resizes++);
    });
    // A forced view asks the server for the widget's whole state again: one
    // update call each for the four widgets 9051, 542, 457 and 458.
    const forceAll = () => page.evaluate(() => {
      WIDGET.forEach((w) => w && w.view && w.view.forEach((view) => { if (view) view.forced = true; }));
      return window.updateCalls;
    });
    let calls = await forceAll();
    await page.waitForFunction((n) => window.updateCalls >= n + 4, calls);
    await page.setViewportSize({ width: 1100, height: 700 });
    await page.waitForFunction(() => window.resizes > 0);
    calls = await forceAll();
    await page.waitForFunction((n) => window.updateCalls >= n + 4, calls);
    assert.deepStrictEqual(await page.evaluate(() => window.handed), []);
    // From here on the engine is held: the page's values stay as the steps set them.
    await page.evaluate(() => { PAUSE = true; });
    await frames(page, 3);
  });

  // The position of a fraction of the slider's capture image, in page pixels,
  // checked to be the capture image itself.
  const sliderPoint = async (fraction) => {
    const capture = await page.$("#slider_542");
    await capture.scrollIntoViewIfNeeded();
    const box = await capture.boundingBox();
    const point = { x: box.x + fraction * box.width, y: box.y + box.height / 2 };
    const target = await page.evaluate((p) => document.elementFromPoint(p.x, p.y).id, point);
    assert.strictEqual(target, "slider_542");
    return point;
  };
  const handedCount = () => page.evaluate(() => window.handed.length);
  // Runs action and returns the one value it handed over.
  const handedBy = async (action) => {
    const before = await handedCount();
    await action();
    await page.waitForFunction((n) => window.handed.length > n, before);
    await frames(page, 2);
    const handed = await page.evaluate(() => window.handed);
    assert.strictEqual(handed.length, before + 1, JSON.stringify(handed.slice(before)));
    return handed[before];
  };

  await step("left clicks on the slider hand over 0, the middle and 1", async () => {
    for (const [fraction, expected] of [[0.02, 0], [0.5, 0.5], [0.98, 1]]) {
      const point = await sliderPoint(fraction);
      const handed = await handedBy(() => page.mouse.click(point.x, point.y));
      assert.strictEqual(handed.id, 542);
      if (expected === 0.5) assert.ok(Math.abs(Number(handed.value) - 0.5) < 0.01, handed.value);
      else assert.strictEqual(handed.value, String(expected));
    }
  });

  await step("right presses step the slider by its step, bounded, once per press", async () => {
    const step542 = await page.evaluate(() => v_step[542]);
    assert.ok(step542 > 0 && step542 < 0.1, String(step542));
    const press = async (fraction, start) => {
      await page.evaluate((value) => { v[542] = value; }, start);
      const point = await sliderPoint(fraction);
      const handed = await handedBy(async () => {
        await page.mouse.move(point.x, point.y);
        await page.mouse.down({ button: "right" });
        await page.mouse.up({ button: "right" });
      });
      return Number(handed.value);
    };
    const near = (actual, expected) => assert.ok(Math.abs(actual - expected) < 1e-9, actual + " != " + expected);
    near(await press(0.8, 0.5), 0.5 + step542);
    near(await press(0.2, 0.5), 0.5 - step542);
    near(await press(0.5, 0.5), 0.5 - step542);  // the last direction again
    near(await press(0.2, step542 / 2), 0);
    near(await press(0.8, 1 - step542 / 2), 1);
    near(await press(0.5, 0.5), 0.5 + step542);
    // A held button steps once.
    await page.evaluate(() => { v[542] = 0.5; });
    const point = await sliderPoint(0.8);
    const before = await handedCount();
    await page.mouse.move(point.x, point.y);
    await page.mouse.down({ button: "right" });
    await page.waitForFunction((n) => window.handed.length > n, before);
    await frames(page, 30);
    await page.mouse.up({ button: "right" });
    await frames(page, 2);
    const handed = await page.evaluate(() => window.handed);
    assert.strictEqual(handed.length, before + 1);
    near(Number(handed[before].value), 0.5 + step542);
  });

  await step("the switch of 457 flips on a left click only", async () => {
    const image = await page.$("#button_457_R");
    await image.scrollIntoViewIfNeeded();
    const box = await image.boundingBox();
    const point = { x: box.x + box.width / 2, y: box.y + box.height / 2 };
    const target = await page.evaluate((p) => document.elementFromPoint(p.x, p.y).id, point);
    assert.strictEqual(target, "button_457_R");
    const value = await page.evaluate(() => v[457]);
    const handed = await handedBy(() => page.mouse.click(point.x, point.y));
    assert.deepStrictEqual(handed, { id: 457, value: String(1 - value) });
    const before = await handedCount();
    const flipped = await page.evaluate(() => v[457]);
    await page.mouse.click(point.x, point.y, { button: "middle" });
    await page.mouse.click(point.x, point.y, { button: "right" });
    await frames(page, 3);
    assert.strictEqual(await handedCount(), before);
    assert.strictEqual(await page.evaluate(() => v[457]), flipped);
  });

  await step("update_old_checkbox shows the disabled switch and hands nothing over", async () => {
    const before = await handedCount();
    const state = await page.evaluate(() => {
      update_old_checkbox(457, 0, 1);
      return {
        images: ["_L", "_M", "_R"].map((part) => document.getElementById("button_457" + part).getAttribute("src")),
        box: document.getElementById("external_457").className,
      };
    });
    assert.deepStrictEqual(state.images, ["_L", "_M", "_R"].map((part) =>
      "/image/web__widget_on-disabled" + part + ".png"));
    assert.strictEqual(state.box, "disabled");
    assert.strictEqual(await handedCount(), before);
    await page.screenshot({ path: path.join(artifacts, "classic-input.png"), fullPage: true });
  });

  await step("a WAVE record paints its rows; a disabled one paints grey", async () => {
    const result = await page.evaluate(() => {
      const id = 10252;
      const width = 16;
      const height = 20;
      const record = (enabled, columns) => {
        // type, size, id, view; width, height, enabled, flags (active);
        // afterglow, scroll, first column, seconds; eight words a column.
        const words = [WIDGETTYPE.WAVE, 0, id, 0, width, height, enabled, 1];
        if (enabled) {
          words.push(0, 0, 0, 0);
          for (let x = 0; x < columns; x++) words.push(0, 0, 5, 10, 0, 0, 0, height);
        }
        words[1] = words.length - 4 + 1;
        words.push(9999);
        return new Uint16Array(words);
      };
      const rows = () => {
        const data = document.getElementById(String(id)).getContext("2d").getImageData(0, 0, width, height).data;
        const out = [];
        for (let y = 0; y < height; y++) {
          const row = new Set();
          for (let x = 0; x < width; x++) {
            const i = (y * width + x) * 4;
            row.add(data[i] + "," + data[i + 1] + "," + data[i + 2] + "," + data[i + 3]);
          }
          out.push([...row].join(" "));
        }
        return out;
      };
      korvel_read_reply(record(1, width));
      const painted = rows();
      korvel_read_reply(record(0, 0));
      return { painted, grey: rows() };
    });
    result.painted.forEach((row, y) => {
      if (y >= 5 && y < 10) assert.strictEqual(row, "255,217,26,255", "row " + y);
      else assert.strictEqual(row, "0,0,0,255", "row " + y);
    });
    result.grey.forEach((row, y) => assert.strictEqual(row, "64,64,64,255", "row " + y));
  });

  const security = await context.newPage();
  watch(security);
  const sent = [];
  security.on("websocket", (socket) => socket.on("framesent", (frame) => sent.push(String(frame.payload))));
  const sentRecord = (id, text) => new RegExp("/" + id + ",0,0,0,[01],0," + codes(text) + "/");
  const waitSent = (pattern, what) =>
    poll(what + " sent", () => ({ ok: sent.some((frame) => pattern.test(frame)), last: sent[sent.length - 1] }));

  await step("the Security page sends the password as its hash and the key as typed", async () => {
    await security.goto(base + "/right/11792,1000?" + session);
    await engineRead(security, 11284);
    await engineRead(security, 4317);
    assert.strictEqual(await security.inputValue("#string_4317"), DESTINATION);
    await security.fill("#string_11284", PASSWORD);
    await security.press("#string_11284", "Tab");
    await waitSent(sentRecord(11284, PASSWORD_HASH), "the password hash");
    await security.fill("#string_11286", KEY);
    await security.press("#string_11286", "Tab");
    await waitSent(sentRecord(11286, KEY), "the key");
    assert.ok(!sent.some((frame) => frame.includes(codes(PASSWORD))), "the password went out as typed");
    await jsonUntil(base, { 11284: {} }, (values) => values["11284"].value === "*", "the password stored");
  });

  await step("the reloaded Security page shows neither the password nor the key", async () => {
    await security.reload();
    await engineRead(security, 11284);
    await engineRead(security, 11286);
    await frames(security, 5);
    const html = await security.content();
    for (const secret of [PASSWORD, KEY, PASSWORD_HASH]) assert.ok(!html.includes(secret), secret);
    assert.strictEqual(await security.inputValue("#string_11284"), "");
    assert.strictEqual(await security.inputValue("#string_11286"), "");
  });

  await step("Password to hash makes the typed password the stream key", async () => {
    await security.waitForFunction(() => WIDGET[11285] !== undefined && WIDGET[11285].enabled === 1);
    await security.click("#button_11285_M", { force: true });
    await jsonUntil(base, { 5350: {} }, (values) => values["5350"].value === PASSWORD_KEY, "the stream key");
    assert.ok(!sent.some((frame) => frame.includes(codes(PASSWORD))), "the password went out as typed");
    await security.close();
  });

  await step("a stored white list stays text on the Web interface page", async () => {
    const web = await context.newPage();
    watch(web);
    await web.goto(base + "/right/10184,1000?" + session);
    await engineRead(web, 4121);
    await frames(web, 5);
    assert.strictEqual(await web.evaluate(() => typeof window.pwned), "undefined");
    assert.strictEqual(await web.inputValue("#string_4121"), WHITE_LIST);
    const stored = await jsonRead(base, { 4121: {} });
    assert.strictEqual(stored["4121"].value, WHITE_LIST);
    await web.close();
  });
});
