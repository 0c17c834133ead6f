// The stream key from a password in both interfaces, in Chromium against the
// program without a sound card: the same password typed into the
// application's security page and into the classic security page gives the
// same key, and a key typed into the application is taken as typed.
// Usage: node password.cjs BASE_URL ARTIFACT_DIR. Exits 0, or 1 naming the
// failed step.
"use strict";
const assert = require("node:assert");
const { frameOf, jsonRead, poll, runScenario, step, jsonUntil, watchErrors, watchedPage } = require("./browser-support.cjs");

const [base] = process.argv.slice(2);
const secretKey = "310656242fce9f073af2b26e6aa50258";  // the key of the password "secret"

const keyIs = (key, what) => jsonUntil(base, { 5350: {} }, (v) => v["5350"].value === key, what);

// Types text into the field of a text widget of the application and waits
// until the engine's countdown for it has run out: the server has then
// served a request that carried the whole text, so a button pressed now acts
// on it, not on a part typed before.
async function typeInto(page, id, text) {
  await page.locator("#widget" + id + " input").pressSequentially(text);
  await page.waitForFunction((i) => WIDGET[i].dirty === 0, id);
}

// The application's security page with its key and password fields open.
async function openSecurity(context, errors) {
  const page = await watchedPage(context, errors);
  await page.goto(base + "/security");
  await page.click("text=Show advanced settings");
  await page.waitForSelector("#widget11284 input[type=password]");
  await page.waitForSelector("#widget11286 input[type=password]");
  return page;
}

runScenario(async (context, errors) => {
  await step("a password typed into the application gives the key of its hash", async () => {
    const page = await openSecurity(context, errors);
    await typeInto(page, 11284, "secret");
    await page.click("#widget11285 button");
    await keyIs(secretKey, "stream key of 'secret'");
    await page.waitForFunction((key) => document.body.textContent.includes(key) ||
      [...document.querySelectorAll("input")].some((i) => i.value === key), secretKey);
    await page.close();
  });

  await step("the key is reset through /json", async () => {
    const zeros = "0".repeat(32);
    // "Activate hash" is enabled once the server holds the entry: pressed
    // again until the key is taken.
    await poll("the key reset", async () => {
      await jsonRead(base, { 11286: { new_value: zeros } });
      const after = await jsonRead(base, { 11287: {}, 5350: {} });
      return { ok: after["5350"].value === zeros, after };
    });
    await keyIs(zeros, "the key reset");
  });

  await step("the same password in the classic pages gives the same key", async () => {
    await jsonUntil(base, { 11284: {} }, (v) => v["11284"].value === "", "no password held");
    const classic = await context.newPage();
    watchErrors(classic, errors, "classic ");
    await classic.goto(base + "/bv");
    await (await frameOf(classic, "left")).click("text=TSYN");
    await (await frameOf(classic, "left")).click("text=Security");
    const right = await frameOf(classic, "right");
    // The security page is loaded and its engine has read a reply there: its
    // WebSocket is open, so a change now goes out with the next request.
    await right.waitForFunction(() => location.pathname.startsWith("/right/11792") &&
      document.readyState === "complete" && typeof WIDGET !== "undefined" && WIDGET[11284] &&
      WIDGET[11284].is_new === false);
    await right.fill("#string_11284", "secret");
    await right.press("#string_11284", "Tab");
    await jsonUntil(base, { 11284: {} }, (v) => v["11284"].value === "*", "the classic password entry stored");
    // The button does nothing until the server enables it; the page shows
    // that with the next reply.
    await right.waitForFunction(() => document.getElementById("external_11285").className === "enabled");
    await right.click("#button_11285_M", { force: true });
    await keyIs(secretKey, "stream key from the classic page");
    await classic.close();
  });

  await step("a key typed into the application is taken as typed", async () => {
    const key = "0123456789abcdef0123456789abcdef";
    const page = await openSecurity(context, errors);
    await typeInto(page, 11286, key);
    await page.click("#widget11287 button");
    await keyIs(key, "the typed key");
    await page.close();
  });
});
