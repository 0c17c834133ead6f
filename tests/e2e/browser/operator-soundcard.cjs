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
const { canvasTrace, jsonRead, jsonUntil, poll, recordRequests, requestCount, requestsAfter, runScenario, sleep, step,
        watchedPage } = require("./browser-support.cjs");

const [base, artifacts] = process.argv.slice(2);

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
    await recordRequests(page);
    let from = 0;  // the page's requests before the address was typed over
    // The records of 4317 that carry a value in the page's requests after
    // the first `from`, once `more` requests more than now have gone out.
    const sentSince = async (from, more) => (await requestsAfter(page, from, (await requestCount(page)) - from + more))
      .flatMap((request) => request.split("/").filter((record) => record.startsWith("4317,") && record.split(",").length > 5));

    await step("destination 0 streams to 127.0.0.1", async () => {
      await jsonRead(base, { 4217: { new_value: "1" }, 4317: { new_value: "127.0.0.1" },
                             4417: { new_value: String(port) } });
      await jsonUntil(base, { 4217: {}, 4317: {}, 4417: {} }, (v) => v["4217"].value === "1" &&
                      v["4317"].value === "127.0.0.1" && v["4417"].value === String(port), "destination 0 set");
      await poll("packets on 127.0.0.1", () => ({ ok: old.packets > 10, packets: old.packets }));
    });

    await step("while 127.0.0.9 is typed over it the old address keeps receiving and no part is used", async () => {
      await page.goto(base + "/stream");
      await page.waitForSelector("#widget4317 input");
      from = await requestCount(page);
      await page.click("#widget4317 input");
      await page.keyboard.press("Control+A");
      const before = old.packets;
      for (const key of "127.0.0.9") {
        await page.keyboard.press(key);
        // Two requests built after the key: a letter handed over would be in
        // them, and the server has answered the first.
        assert.deepStrictEqual(await sentSince(from, 2), [], "sent while typed");
        assert.strictEqual((await jsonRead(base, { 4317: {} }))["4317"].value, "127.0.0.1", "taken while typed");
      }
      // Typed but not finished: the stream goes on to the old address.
      await poll("packets on the old address while typed", () => ({ ok: old.packets - before > 10,
                                                                   packets: old.packets - before }));
      assert.deepStrictEqual(await sentSince(from, 1), [], "sent while typed");
      assert.strictEqual(fresh.packets, 0);
    });

    await step("after Enter the new address receives", async () => {
      await page.keyboard.press("Enter");
      await jsonUntil(base, { 4317: {} }, (v) => v["4317"].value === "127.0.0.9", "the new address");
      await poll("packets on 127.0.0.9", () => ({ ok: fresh.packets > 10, packets: fresh.packets }));
      const records = (await sentSince(from, 0)).map((r) => r.split(",").slice(6).map(Number).map((c) => String.fromCharCode(c)).join(""));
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
        });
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
        });
      }
    });
  } finally {
    old.socket.close();
    fresh.socket.close();
  }
});
