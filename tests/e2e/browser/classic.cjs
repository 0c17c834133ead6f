// The classic frame interface in Chromium: frameset, tree menu, a settings
// page with its widgets, and an application address served from ".web".
// Usage: node classic.cjs BASE_URL ARTIFACT_DIR. Exits 0, or 1 naming the
// failed step.
"use strict";
const assert = require("node:assert");
const fs = require("node:fs");
const path = require("node:path");
const { checkWidgetHelp, frameOf, step, httpRequest, jsonUntil, classicSession, watchPage, runScenario } =
  require("./browser-support.cjs");

const [base, artifacts] = process.argv.slice(2);

runScenario(async (context, errors) => {
  const page = await context.newPage();
  watchPage(page, errors, true);

  await step("frameset opens with the tree menu", async () => {
    await page.goto(base + "/bv");
    const left = await frameOf(page, "left");
    await left.waitForSelector("text=Input");
    const labels = await left.$$eval("a font", (fonts) => fonts.map((f) => f.textContent.replace(/\u00a0/g, "")));
    assert.deepStrictEqual(labels, ["Main", "Web interface", "TSYN", "Input"]);
  });

  await step("TSYN opens its sub-pages and its settings", async () => {
    const left = await frameOf(page, "left");
    await left.click("text=TSYN");
    await (await frameOf(page, "left")).waitForSelector("text=Security");
    const labels = await (await frameOf(page, "left"))
      .$$eval("a font", (fonts) => fonts.map((f) => f.textContent.replace(/\u00a0/g, "")));
    assert.deepStrictEqual(labels, ["Main", "Web interface", "TSYN", "GPS", "Security", "Input"]);
    const right = await frameOf(page, "right");
    await right.waitForFunction(() => location.pathname.startsWith("/right/11030"));
  });

  await step("the GPS page draws the switch of 6679", async () => {
    await (await frameOf(page, "left")).click("text=GPS");
    const right = await frameOf(page, "right");
    await right.waitForSelector("#button_6679_M");
    const state = await right.evaluate(() => ({
      src: document.getElementById("button_6679_M").getAttribute("src"),
      gui: typeof GUI_INDEX === "undefined" ? null : GUI_INDEX,
      declared: typeof WIDGET !== "undefined" && WIDGET[6679] !== undefined,
      placeAll: typeof slider_place_all,
    }));
    assert.match(state.src, /^\/image\/web__widget_off(-disabled)?_M\.png$/);
    assert.ok(state.declared, "WIDGET[6679] declared by /objects.js");
    assert.strictEqual(state.placeAll, "function");
    await checkWidgetHelp(right);
  });

  await step("a left click turns the switch of 6679 on through the server", async () => {
    const right = await frameOf(page, "right");
    // The engine's first replies bring the switch's state from the server.
    await right.waitForFunction(() => typeof v !== "undefined" && v[6679] === 0);
    // The box text lies over the switch images; both hand the click to the switch.
    await right.click("#button_6679_M", { force: true });
    await right.waitForFunction(
      () => ["_L", "_M", "_R"].every((part) =>
        document.getElementById("button_6679" + part).getAttribute("src") === "/image/web__widget_on" + part + ".png"));
    fs.mkdirSync(artifacts, { recursive: true });
    await page.screenshot({ path: path.join(artifacts, "classic-gps.png") });
  });

  // The switch's record as a plain POST of the update path answers it:
  // little-endian words type, size, id, view, width, height, enabled,
  // state, value, end marker.
  const switchRecord = async (address) => {
    const reply = await httpRequest(base, "POST", address);
    assert.strictEqual(reply.status, 200);
    const words = [];
    for (let i = 0; i + 1 < reply.body.length; i += 2) words.push(reply.body.readUInt16LE(i));
    return words;
  };

  await step("a POST of the update path reads the switch on; the reloaded page draws it on", async () => {
    const words = await switchRecord("/update-1/6679,0,0,0,1/");
    assert.strictEqual(words.length, 10, words.join(","));
    assert.deepStrictEqual([...words.slice(0, 7), words[8], words[9]], [11, 6, 6679, 0, 0, 0, 1, 1, 9999]);
    const right = await frameOf(page, "right");
    await right.goto(right.url());
    await right.waitForSelector("#button_6679_M");
    assert.ok((await right.content()).includes("WidgetBool(6679, 0, 'on', \"Enable GPS time encoding\", 0)"));
  });

  await step("with the WebSocket refused the change arrives by POST", async () => {
    const words = await switchRecord("/update-1/6679,0,0,0,1,0/");
    assert.strictEqual(words[8], 0, "the switch set off again");
    const refused = await context.newPage();
    watchPage(refused, errors, true);
    let posts = 0;
    refused.on("request", (request) => {
      if (request.method() === "POST" && new URL(request.url()).pathname.startsWith("/update")) posts++;
    });
    await refused.routeWebSocket(/\/websocket$/, (socket) => socket.close());
    await refused.goto(base + "/right/11796,1000?" + await classicSession(base));
    await refused.waitForFunction(() => WEBSOCKET_failed === true && WEBSOCKET_errors >= 10 && v[6679] === 0);
    await refused.click("#button_6679_M", { force: true });
    await refused.waitForFunction(
      () => ["_L", "_M", "_R"].every((part) =>
        document.getElementById("button_6679" + part).getAttribute("src") === "/image/web__widget_on" + part + ".png"));
    await jsonUntil(base, { 6679: {} }, (values) => values["6679"].value === "1", "the switch on at the server");
    assert.ok(posts > 0, "no POST of the update path");
    await refused.close();
  });

  await step("an application address renders the .web start page", async () => {
    await page.goto(base + "/stream");
    await page.waitForFunction(() => document.title === "rendered by script");
  });
});
