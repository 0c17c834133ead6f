// The browser application in Chromium against the program without a sound
// card: its files, the start page, every page of the layout, settings that
// reach the server, and the connection-lost overlay with its reconnect after a
// restart.
// Usage: node application.cjs BASE_URL ARTIFACT_DIR [CONTROL_DIR]. With a
// CONTROL_DIR the scenario asks its caller to stop the program by writing the
// file "stop" there and to start it again by writing "start"; the caller
// answers with "stopped" and "started". Exits 0, or 1 naming the failed step.
"use strict";
const assert = require("node:assert");
const crypto = require("node:crypto");
const fs = require("node:fs");
const path = require("node:path");
const support = require("./browser-support.cjs");
const { checkWidgetHelp, launch, poll, sleep, step, watchErrors } = support;

const [base, artifacts, control] = process.argv.slice(2);
const get = (address) => support.httpRequest(base, "GET", address);
const jsonValues = (request) => support.jsonRead(base, request);
const until = (request, check, what) => support.jsonUntil(base, request, check, what);

// The caller's answer: the file `name` in the control folder.
const waitForFile = (name) => poll("the caller's answer " + name, () => ({ ok: fs.existsSync(path.join(control, name)) }));

(async () => {
  fs.mkdirSync(artifacts, { recursive: true });
  const { context } = await launch();
  const errors = [];
  let stoppedAt = -1;  // errors from here on may be the stopped program's
  try {
    await step("the application's files are served", async () => {
      const script = await get("/js/dynamic-min.js");
      assert.strictEqual(script.status, 200);
      assert.strictEqual(script.headers["content-type"], "application/javascript; charset=UTF-8");
      const text = script.body.toString("utf8");
      assert.ok(text.includes("Vue.js v2.6.11") && text.includes("vue-router v3.5.1"));
      const layout = (await get("/layout.json")).body;
      assert.strictEqual(layout.length, 12063);
      assert.strictEqual(crypto.createHash("sha256").update(layout).digest("hex"),
                         "3cbe909b37e704f4ab5a461e85d8ee11e105ac61b3cbbed9e9b7c4275e798360");
      for (const name of ["/modern/favicon.ico", "/index.html", "/css/styles.css", "/css/styles_zeq.css", "/css/styles_pellor.css",
                          "/css/styles_bvx.css", "/images/logo.svg", "/images/logo_pellor.svg", "/js/objectsloader-min.js",
                          "/js/encoding.js", "/fonts/fa-solid-900.woff2"]) {
        assert.strictEqual((await get(name)).status, 200, name);
      }
      assert.ok((await get("/stream")).body.toString("latin1").startsWith("<!DOCTYPE html>"));
    });

    const page = await context.newPage();
    watchErrors(page, errors);

    const titles = ["Stream", "Input", "Security", "GPS", "System info"];
    await step("the start page shows the navigation, the title and the start-up message", async () => {
      await page.goto(base + "/");
      await page.waitForSelector(".nav-left >> text=System info");
      const items = await page.$$eval(".nav-left .nav-link", (links) => links.map((a) => a.textContent.trim()));
      assert.deepStrictEqual(items, titles);
      await page.waitForFunction(() => document.title === "TSYN");
      const body = await page.textContent("body");
      assert.ok(!(await page.isVisible("text=Loading. Just a sec!")));
      assert.ok(!body.includes("UNKNOWN COMPONENT"));
      await page.waitForSelector(".errorlog-button.marked");
      await page.click(".errorlog-button");
      await page.waitForSelector(".errorlog-popup >> text=Cannot retrieve default soundcard");
      const stamp = await page.textContent(".errorlog-entry small");
      assert.match(stamp, /^\d{4}\/\d{2}\/\d{2} \d{2}:\d{2}:\d{2}$/);
      // Dismiss takes the message off the server's list.
      const entry = page.locator(".errorlog-entry", { hasText: "Cannot retrieve default soundcard" });
      await entry.locator("text=Dismiss").click();
      await page.waitForFunction(() => !WIDGET[11086].errors.some((e) => e.count > 0 &&
        e.text.includes("Cannot retrieve default soundcard")));
      if (await page.isVisible(".errorlog-popup")) await page.click(".errorlog-button");
    });

    await step("the widget declarations carry the published help texts", async () => {
      await checkWidgetHelp(page);
    });

    const pages = [
      ["Stream", "/stream", ["Quality settings", "Error recovery", "Add item"]],
      ["Input", "/soundcards", ["Input sound card", "Input tilt"]],
      ["Security", "/security", ["Password Protected Stream"]],
      ["GPS", "/gps", ["GPS SFN", "NMEA", "Status"]],
      ["System info", "/system_info", ["Software version", "4.1.2"]],
    ];
    for (const [title, address, texts] of pages) {
      await step("the page " + address + " by its navigation item and by its address", async () => {
        for (const how of ["click", "address"]) {
          if (how === "click") await page.click(".nav-left >> text=" + title);
          else await page.goto(base + address);
          await page.waitForFunction((a) => location.pathname === a, address);
          for (const text of texts) await page.waitForSelector(".bvx-page >> text=" + text);
          if (address !== "/system_info") {
            await page.waitForSelector(".meter-bar >> text=Input scope");
            await page.waitForSelector(".meter-bar >> text=Input spectrum");
            assert.strictEqual(await page.$$eval(".meter-bar canvas", (c) => c.length), 2);
          }
          assert.ok(!(await page.textContent("body")).includes("UNKNOWN COMPONENT"));
        }
        await page.screenshot({ path: path.join(artifacts, "application" + address.replace(/\//g, "-") + ".png") });
      });
    }

    await step("the security menu shows its key and password fields only when opened", async () => {
      await page.goto(base + "/security");
      await page.waitForSelector("text=Show advanced settings");
      assert.strictEqual(await page.$("#widget11284 input"), null);
      await page.click("text=Show advanced settings");
      await page.waitForSelector("#widget11284 input[type=password]");
      await page.waitForSelector("#widget11286 input[type=password]");
    });

    await step("settings typed and clicked in the page reach the server", async () => {
      await page.goto(base + "/stream");
      await page.waitForSelector("#widget4217 .custom-control-label");
      await page.click("#widget4217 .custom-control-label");
      await page.click("#widget4317 input");
      await page.locator("#widget4317 input").pressSequentially("127.0.0.1");
      await page.click("#widget4417 input");
      await page.locator("#widget4417 input").pressSequentially("90x01");
      await page.click("#widget4169 .widget-label").catch(() => {});
      await until({ 4217: {}, 4317: {}, 4417: {} },
                  (v) => v["4217"].value === "1" && v["4317"].value === "127.0.0.1" && v["4417"].value === "9001",
                  "destination 0 from the page");
      // A fresh program counts all 100 rows as used: the list is cut to one row first.
      await jsonValues({ 6998: { new_value: "1" } });
      await page.waitForFunction(() => document.querySelectorAll(".list-delete").length === 1);
      await page.click("text=Add item");
      // The server raises the count over every row it counts as used.
      const added = await until({ 6998: {} }, (v) => Number(v["6998"].value) >= 2, "a second destination row");
      await page.waitForSelector("#widget4218");
      const rows = Number(added["6998"].value);
      await page.waitForFunction((n) => document.querySelectorAll(".list-delete").length === n, rows);
      await page.click(".list-delete >> nth=1");
      await until({ 6998: {} }, (v) => Number(v["6998"].value) === rows - 1, "a row removed");
      await jsonValues({ 6998: { new_value: "1" } });
      await page.waitForFunction(() => document.querySelectorAll(".list-delete").length === 1 &&
        [...document.querySelectorAll(".list-delete")].every((b) => b.disabled));
    });

    await step("the gain slider dragged with the mouse reaches the server", async () => {
      await page.goto(base + "/soundcards");
      const handle = await page.waitForSelector("#widget542 .slider-handle");
      const before = Number((await jsonValues({ 542: {} }))["542"].value);
      const box = await handle.boundingBox();
      await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
      await page.mouse.down();
      for (let i = 1; i <= 8; i++) { await page.mouse.move(box.x + box.width / 2 + 10 * i, box.y + box.height / 2); await sleep(50); }
      await page.mouse.up();
      await until({ 542: {} }, (v) => Number(v["542"].value) > before, "the gain moved up");
    });

    await step("without WebSockets the page posts its requests, and a change reaches the server", async () => {
      const plain = await context.newPage();
      plain.on("pageerror", (error) => errors.push("plain page error: " + error));
      await plain.route("**/objects.js*", async (route) => {
        const response = await route.fetch();
        const text = (await response.text()).replace("var WEBSOCKETS_SUPPORTED = true ;", "var WEBSOCKETS_SUPPORTED = false ;");
        await route.fulfill({ response, body: text });
      });
      const posts = [];
      plain.on("request", (r) => { if (r.method() === "POST" && /\/update\d+\//.test(r.url())) posts.push(r.url()); });
      await plain.goto(base + "/soundcards");
      await plain.waitForSelector("#widget457 .custom-control-label");
      const before = (await jsonValues({ 457: {} }))["457"].value;
      await plain.click("#widget457 .custom-control-label");
      await until({ 457: {} }, (v) => v["457"].value !== before, "the tilt switch changed over plain requests");
      assert.ok(posts.length > 0, "POST update requests");
      await plain.click("#widget457 .custom-control-label");
      await until({ 457: {} }, (v) => v["457"].value === before, "the tilt switch back");
      await plain.close();
    });

    await step("a session error shows its status and Renew session reloads the page", async () => {
      const expired = await context.newPage();
      await expired.routeWebSocket(/\/websocket\//, (ws) => {
        ws.onMessage(() => ws.send(Buffer.from([0x01, 0x99])));  // status 409, big-endian
      });
      await expired.goto(base + "/system_info");
      await expired.waitForSelector(".connection-overlay >> text=409 (Session expired)");
      const reloaded = expired.waitForEvent("load");
      await expired.click(".connection-overlay >> text=Renew session");
      await reloaded;
      await expired.close();
    });

    if (control) {
      await step("the overlay shows while the program is down and goes when it is back", async () => {
        await page.goto(base + "/stream");
        await page.waitForSelector("#widget4317 input");
        stoppedAt = errors.length;
        fs.writeFileSync(path.join(control, "stop"), "");
        await waitForFile("stopped");
        await page.waitForSelector(".connection-overlay >> text=Connection Lost");
        await page.waitForSelector(".connection-overlay >> text=Server unreachable");
        await page.screenshot({ path: path.join(artifacts, "application-connection-lost.png") });
        fs.writeFileSync(path.join(control, "start"), "");
        await waitForFile("started");
        await page.waitForSelector(".connection-overlay", { state: "detached" });
        await page.waitForFunction(() => {
          const input = document.querySelector("#widget4317 input");
          return input && input.value === "127.0.0.1";
        });
        await jsonValues({ 4317: { new_value: "127.0.0.2" } });
        await page.waitForFunction(() => {
          const input = document.querySelector("#widget4317 input");
          return input && input.value === "127.0.0.2";
        });
      });
    }

    // Errors of a page whose program was stopped on purpose are expected.
    const unexpected = errors.filter((e, i) => stoppedAt < 0 || i < stoppedAt ||
      !/ERR_CONNECTION_REFUSED|WebSocket connection|Failed to load resource/.test(e));
    assert.deepStrictEqual(unexpected, []);
    await context.close();
    process.exit(0);
  } catch (error) {
    console.error(error.message || error);
    if (errors.length > 0) console.error(errors.join("\n"));
    await context.close().catch(() => {});
    process.exit(1);
  }
})();
