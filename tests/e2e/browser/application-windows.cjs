// The browser application in windows of several sizes against the program
// without a sound card: a display below the fold asks for no picture until it
// is scrolled into view, a narrow window folds the navigation into the
// toggled list, and the displays show no trace without input.
// Usage: node application-windows.cjs BASE_URL ARTIFACT_DIR. Exits 0, or 1
// naming the failed step.
"use strict";
const assert = require("node:assert");
const fs = require("node:fs");
const path = require("node:path");
const { canvasTrace, poll, runScenario, step, watchedPage } = require("./browser-support.cjs");

const [base, artifacts] = process.argv.slice(2);

// The canvas records of one display in the "/update" requests the page sends
// over its WebSocket: [view, width, height] each.
function recordCanvasRequests(page, id) {
  const records = [];
  page.on("websocket", (ws) => ws.on("framesent", (frame) => {
    for (const record of String(frame.payload).split("/")) {
      const fields = record.split(",").map(Number);
      if (fields[0] === id && fields.length >= 5) records.push(fields.slice(1, 4));
    }
  }));
  return records;
}

fs.mkdirSync(artifacts, { recursive: true });

runScenario(async (context, errors) => {
  await step("a display below the fold asks with size 0 until it is scrolled into view", async () => {
    const page = await watchedPage(context, errors, { width: 800, height: 400 });
    const records = recordCanvasRequests(page, 10389);
    await page.goto(base + "/soundcards");
    const canvas = page.locator("#widget10389 canvas");
    await canvas.waitFor({ state: "attached" });
    await poll("three requests for 10389", () => ({ ok: records.length >= 3 }));
    const top = await canvas.evaluate((c) => c.getBoundingClientRect().top);
    assert.ok(top > 400, "the display lies below the window: top " + top);
    const before = records.length;
    assert.deepStrictEqual(records.filter((r) => r[1] !== 0 || r[2] !== 0), [], "sizes before scrolling");
    await canvas.scrollIntoViewIfNeeded();
    // The size in device pixels of the canvas as it is laid out now.
    const size = () => canvas.evaluate((c) => {
      const box = c.getBoundingClientRect();
      return [Math.floor(Math.ceil(box.width) * devicePixelRatio), Math.floor(Math.ceil(box.height) * devicePixelRatio)];
    });
    await poll("a request with the display's size", async () => {
      const expected = await size();
      return { ok: expected[0] > 0 && records.slice(before).some((r) => r[1] === expected[0] && r[2] === expected[1]),
               expected, sent: records.slice(before, before + 5) };
    });
    await page.close();
  });

  await step("a 600-pixel window folds the five items into the toggled list", async () => {
    const page = await watchedPage(context, errors, { width: 600, height: 700 });
    await page.goto(base + "/stream");
    await page.waitForSelector(".bvx-page >> text=Quality settings");
    assert.ok(await page.isVisible(".navbar-toggle-button"), "the toggle button shows");
    assert.ok(!(await page.isVisible(".nav-left")), "the list is folded");
    await page.click(".navbar-toggle-button");
    await page.waitForSelector(".nav-left", { state: "visible" });
    const items = await page.$$eval(".nav-left .nav-link", (links) => links.map((a) => {
      const box = a.getBoundingClientRect();
      return { text: a.textContent.trim(), shown: box.width > 0 && box.height > 0 };
    }));
    assert.deepStrictEqual(items.map((i) => i.text), ["Stream", "Input", "Security", "GPS", "System info"]);
    assert.ok(items.every((i) => i.shown), JSON.stringify(items));
    await page.screenshot({ path: path.join(artifacts, "application-narrow.png") });
    await page.click(".navbar-toggle-button");
    await page.waitForSelector(".nav-left", { state: "hidden" });
    await page.close();
  });

  await step("without input the displays show no trace", async () => {
    const page = await watchedPage(context, errors, { width: 1280, height: 1600 });
    await page.goto(base + "/soundcards");
    const ids = [10252, 10389, 10390, 10251];
    for (const id of ids) {
      // A view is painted once the engine has sized its picture from a reply.
      await page.waitForFunction((i) => WIDGET[i].view && WIDGET[i].view.some((v) => v && v.imgData), id);
    }
    for (const id of ids) {
      const trace = await canvasTrace(page, "#widget" + id + " canvas", id === 10251 ? 19000 / 62000 : -1);
      assert.ok(trace.rowShare < 0.25 && !trace.atColumn, id + ": " + JSON.stringify(trace));
    }
    await page.close();
  });
});
