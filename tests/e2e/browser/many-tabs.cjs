// Twelve tabs of the browser application against the program without a
// sound card: every tab shows its page and keeps receiving updates over its
// own WebSocket, and a remote-control request beside them is answered while
// they all go on.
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

  // The tabs' connections last until the scenario closes them: a request that
  // had to wait for any of them to end would never be answered (the wait then
  // ends as a hang), however fast or slow the machine. Its time is logged only.
  await step("a remote-control request beside them is answered while every tab is served", async () => {
    const start = Date.now();
    const answer = await jsonRead(base, { 4590: {} });
    console.log("the remote-control request beside the tabs was answered in " + (Date.now() - start) + " ms");
    assert.ok(answer["4590"], JSON.stringify(answer));
    const after = replies.slice();
    await poll("replies on every tab after the answer", () => ({
      ok: replies.every((n, i) => n > after[i] + 3), after, now: replies.slice() }));
  });

  for (const page of pages) await page.close();
});
