// The browser application in Chromium against the program reading the paced
// sound card: a live destination's address retyped in the page keeps the
// stream on the old address until the new one is finished with Enter, and the
// meter bar's displays keep drawing after a click in the navigation.
// Usage: node operator-soundcard.cjs BASE_URL ARTIFACT_DIR. Exits 0, or 1
// naming the failed step.
"use strict";
const assert = require("node:assert");
const dgram = require("node:dgram");
const fs = require("node:fs");
const { canvasTrace, jsonRead, jsonUntil, poll, runScenario, step, watchedPage } = require("./browser-support.cjs");

const [base, artifacts] = process.argv.slice(2);
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// A UDP receiver on that address; its packets are counted.
async function receiver(address, port) {
  const socket = dgram.createSocket("udp4");
  const counted = { socket, packets: 0 };
  socket.on("message", () => counted.packets++);
  await new Promise((resolve, reject) => {
    socket.once("error", reject);
    socket.bind(port, address, resolve);
  });
  return counted;
}

// A digest of the pixels a canvas shows.
const canvasState = (page, selector) => page.$eval(selector, (canvas) => {
  const data = canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height).data;
  let digest = 0;
  for (let i = 0; i < data.length; i++) digest = (digest * 31 + data[i]) >>> 0;
  return digest;
});

fs.mkdirSync(artifacts, { recursive: true });

runScenario(async (context, errors) => {
  const old = await receiver("127.0.0.1", 0);
  const port = old.socket.address().port;
  const fresh = await receiver("127.0.0.9", port);
  try {
    const page = await watchedPage(context, errors, { width: 1280, height: 1600 });
    const sent = [];
    page.on("websocket", (ws) => ws.on("framesent", (frame) => {
      for (const record of String(frame.payload).split("/")) {
        if (record.startsWith("4317,") && record.split(",").length > 5) sent.push(record);
      }
    }));

    await step("destination 0 streams to 127.0.0.1", async () => {
      await jsonRead(base, { 4217: { new_value: "1" }, 4317: { new_value: "127.0.0.1" },
                             4417: { new_value: String(port) } });
      await jsonUntil(base, { 4217: {}, 4317: {}, 4417: {} }, (v) => v["4217"].value === "1" &&
                      v["4317"].value === "127.0.0.1" && v["4417"].value === String(port), "destination 0 set");
      await poll("packets on 127.0.0.1", () => ({ ok: old.packets > 10, packets: old.packets }), 20);
    });

    await step("while 127.0.0.9 is typed over it the old address keeps receiving and no part is used", async () => {
      await page.goto(base + "/stream");
      await page.waitForSelector("#widget4317 input");
      await page.click("#widget4317 input");
      await page.keyboard.press("Control+A");
      const before = old.packets;
      for (const key of "127.0.0.9") {
        await page.keyboard.press(key);
        await sleep(150);
        assert.strictEqual((await jsonRead(base, { 4317: {} }))["4317"].value, "127.0.0.1", "taken while typed");
      }
      assert.deepStrictEqual(sent, [], "sent while typed");
      // Typed but not finished: the stream goes on to the old address.
      await poll("packets on the old address while typed", () => ({ ok: old.packets - before > 10,
                                                                   packets: old.packets - before }), 20);
      assert.deepStrictEqual(sent, [], "sent while typed");
      assert.strictEqual(fresh.packets, 0);
    });

    await step("after Enter the new address receives", async () => {
      await page.keyboard.press("Enter");
      await jsonUntil(base, { 4317: {} }, (v) => v["4317"].value === "127.0.0.9", "the new address");
      await poll("packets on 127.0.0.9", () => ({ ok: fresh.packets > 10, packets: fresh.packets }), 20);
      const records = sent.map((r) => r.split(",").slice(6).map(Number).map((c) => String.fromCharCode(c)).join(""));
      assert.ok(records.length > 0 && records.every((text) => text === "127.0.0.9"), JSON.stringify(records));
    });

    await step("the meter bar's displays still draw 3 s after navigating", async () => {
      const canvases = await page.$$eval(".meter-bar .param-widget", (ws) => ws.filter((w) => w.querySelector("canvas"))
        .map((w) => "#" + w.id + " canvas"));
      assert.ok(canvases.length > 0, "displays in the meter bar");
      for (const selector of canvases) {
        await poll("a trace on " + selector, async () => {
          const trace = await canvasTrace(page, selector);
          return { ok: trace.rowShare > 0.05, trace };
        }, 20);
      }
      await page.click(".nav-left .nav-link >> text=Security");
      await page.waitForURL(/\/security$/);
      await sleep(3000);
      for (const selector of canvases) {
        const first = await canvasState(page, selector);
        await poll("a changing picture on " + selector, async () => {
          const now = await canvasState(page, selector);
          const trace = await canvasTrace(page, selector);
          return { ok: now !== first && trace.rowShare > 0.05, trace };
        }, 20);
      }
    });
  } finally {
    old.socket.close();
    fresh.socket.close();
  }
});
