// Twelve tabs of the browser application against the program without a
// sound card: every tab shows its page and keeps receiving updates over its
// own WebSocket, and a remote-control request beside them is answered.
// Usage: node many-tabs.cjs BASE_URL ARTIFACT_DIR. Exits 0, or 1 naming the
// failed step.
"use strict";
const assert = require("node:assert");
const { jsonRead, poll, runScenario, step, watchedPage } = require("./browser-support.cjs");

const [base] = process.argv.slice(2);
const kTabs = 12;

runScenario(async (context, errors) => {
  const pages = [];
  const replies = [];
  await step("twelve tabs each show their page", async () => {
    for (let i = 0; i < kTabs; i++) {
      const page = await watchedPage(context, errors);
      replies.push(0);
      page.on("websocket", (ws) => ws.on("framereceived", () => { replies[i]++; }));
      pages.push(page);
    }
    await Promise.all(pages.map((page) => page.goto(base + "/stream")));
    await Promise.all(pages.map((page) => page.waitForSelector(".bvx-page >> text=Quality settings")));
  });

  await step("every tab keeps receiving updates", async () => {
    const before = replies.slice();
    await poll("replies on every tab", () => ({
      ok: replies.every((n, i) => n > before[i] + 3), before, now: replies.slice() }));
  });

  await step("a remote-control request beside them is answered within 2 s", async () => {
    const start = Date.now();
    const answer = await jsonRead(base, { 4590: {} });
    assert.ok(answer["4590"], JSON.stringify(answer));
    assert.ok(Date.now() - start < 2000, "took " + (Date.now() - start) + " ms");
  });

  for (const page of pages) await page.close();
});
