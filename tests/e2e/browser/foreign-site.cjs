// A page of another site in Chromium against the program: it cannot open the
// program's WebSocket, change a setting with a POST or a GET, read the widget
// declarations or choose the classic page shown, and neither can a page of
// another port of the same address; a tool without Origin and fetch metadata
// still can.
// The other site is this scenario's own server on 127.0.0.1, loaded as
// "localhost": another site than 127.0.0.1 in the browser's terms.
// Usage: node foreign-site.cjs BASE_URL ARTIFACT_DIR. Exits 0, or 1 naming the
// failed step.
"use strict";
const assert = require("node:assert");
const http = require("node:http");
const { httpRequest, jsonRead, runScenario, step, jsonUntil } = require("./browser-support.cjs");

const [base] = process.argv.slice(2);
const port = Number(new URL(base).port);

// The "/json-1/" address that sets the address of destination 0.
const setAddress = (address) => "/json-1/" + encodeURIComponent(JSON.stringify({ 4317: { new_value: address } }));

async function addressNow() {
  return (await jsonRead(base, { 4317: {} }))["4317"].value;
}

// The refusals show as console errors of the foreign page: its errors are not collected.
runScenario(async (context) => {
  const server = http.createServer((req, res) => {
    res.writeHead(200, { "Content-Type": "text/html; charset=utf-8" });
    res.end("<!DOCTYPE html><html><head><title>elsewhere</title></head><body></body></html>");
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  try {
    const page = await context.newPage();
    // The program's answer to the foreign page's next "/json-1/" request.
    const jsonAnswer = () => page.waitForResponse((response) => response.url().startsWith(base + "/json-1/"));
    await page.goto("http://localhost:" + server.address().port + "/");
    await jsonRead(base, { 4317: { new_value: "127.0.0.4" } });
    assert.strictEqual(await addressNow(), "127.0.0.4");

    await step("(a) the program's WebSocket does not open", async () => {
      const events = await page.evaluate((p) => new Promise((resolve) => {
        const seen = [];
        const socket = new WebSocket("ws://127.0.0.1:" + p + "/websocket/");
        socket.onopen = () => { seen.push("open"); socket.close(); };
        socket.onerror = () => seen.push("error");
        socket.onclose = () => { seen.push("close"); resolve(seen); };
      }), port);
      assert.ok(!events.includes("open"), JSON.stringify(events));
    });

    await step("(b) a POST by fetch does not change the setting", async () => {
      const answer = jsonAnswer();
      const outcome = await page.evaluate((url) => fetch(url, { method: "POST", mode: "no-cors" })
        .then((r) => r.type, (e) => "failed: " + e), base + setAddress("127.9.9.9"));
      assert.strictEqual(outcome, "opaque");
      assert.strictEqual((await answer).status(), 403);
      assert.strictEqual(await addressNow(), "127.0.0.4");
    });

    await step("(c) a GET by an image does not change the setting", async () => {
      const answer = jsonAnswer();
      const outcome = await page.evaluate((url) => new Promise((resolve) => {
        const image = document.createElement("img");
        image.onload = () => resolve("load");
        image.onerror = () => resolve("error");
        image.src = url;
        document.body.appendChild(image);
      }), base + setAddress("127.9.9.8"));
      assert.strictEqual(outcome, "error");
      assert.strictEqual((await answer).status(), 403);
      assert.strictEqual(await addressNow(), "127.0.0.4");
    });

    await step("(d) a script tag cannot read the widget declarations", async () => {
      const outcome = await page.evaluate((url) => new Promise((resolve) => {
        const script = document.createElement("script");
        script.onload = () => resolve("load " + typeof window.WIDGET);
        script.onerror = () => resolve("error " + typeof window.WIDGET);
        script.src = url;
        document.head.appendChild(script);
      }), base + "/objects.js?-1");
      assert.strictEqual(outcome, "error undefined");
    });

    await step("(e) a page of another port of the same address cannot change the setting", async () => {
      const sameSite = await context.newPage();
      await sameSite.goto("http://127.0.0.1:" + server.address().port + "/");
      for (const how of ["img", "script", "iframe"]) {
        const answer = sameSite.waitForResponse((response) => response.url().startsWith(base + "/json-1/"));
        await sameSite.evaluate(([tag, url]) => {
          const element = document.createElement(tag);
          element.src = url;
          document.body.appendChild(element);
        }, [how, base + setAddress("127.9.9.7")]);
        assert.strictEqual((await answer).status(), 403, how);
      }
      assert.strictEqual(await addressNow(), "127.0.0.4");
      await sameSite.close();
    });

    await step("(f) an image cannot choose the classic page every viewer is shown", async () => {
      for (const address of ["/left/10188?-1", "/right/10188,800?-1"]) {
        const answer = page.waitForResponse((response) => response.url() === base + address);
        await page.evaluate((url) => {
          const image = document.createElement("img");
          image.src = url;
          document.body.appendChild(image);
        }, base + address);
        assert.strictEqual((await answer).status(), 403, address);
      }
    });

    await step("a GET without Origin and fetch metadata changes the setting", async () => {
      assert.strictEqual((await httpRequest(base, "GET", setAddress("127.0.0.5"))).status, 200);
      await jsonUntil(base, { 4317: {} }, (v) => v["4317"].value === "127.0.0.5", "the address set by a tool");
    });
  } finally {
    server.close();
  }
});
