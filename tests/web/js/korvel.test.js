// The classic update engine and the password transform, outside a browser.
// NODE_PATH names the build's web packages; TESSARYN_WEB_ASSETS the asset folder.
"use strict";
const test = require("node:test");
const assert = require("node:assert");
const fs = require("node:fs");
const path = require("node:path");
const vm = require("node:vm");

const assets = process.env.TESSARYN_WEB_ASSETS;

// The served korvel.js is js-sha256, password-hash.js, the display painting
// and the engine, as the manifest joins them, in one script scope; loaded
// here the same way into a fresh context.
function loadEngine() {
  const alerts = [];
  let reloads = 0;
  const context = vm.createContext({ module: { exports: {} }, console, ArrayBuffer, DataView, Uint8Array,
                                     Uint16Array, escape, unescape });
  const manifest = fs.readFileSync(path.join(assets, "web-assets.manifest"), "utf8");
  const line = manifest.split("\n").find((l) => l.startsWith("classic korvel.js "));
  const sources = line.trim().split(/\s+/).slice(2).map((s) =>
    s.startsWith("npm:") ? require.resolve(s.slice(4)) : path.join(assets, s));
  for (const file of sources) {
    vm.runInContext(fs.readFileSync(file, "utf8"), context, { filename: file });
  }
  vm.runInContext(fs.readFileSync(path.join(assets, "common/widget-library.js"), "utf8"), context);
  context.korvel_hooks.alert = (text) => alerts.push(text);
  context.korvel_hooks.reload = () => reloads++;
  context.GUI_INDEX = "-1";
  return { context, alerts, reloads: () => reloads };
}

function element(id) {
  return { id: String(id), tagName: "DIV" };
}

// A reply record: type, size, id, view, payload, end marker.
function record(type, id, payload) {
  return [type, payload.length + 1, id, 0, ...payload, 9999];
}

test("password transform vectors", () => {
  const { context } = loadEngine();
  assert.strictEqual(context.passwordHash("secret"),
                     "4af819fd9958927dd0aa5ddb505113e0bda62e021ab16a0fd3b9416e5d1c194f");
  assert.strictEqual(context.passwordHash("p\u00e4ssword"),
                     "7397d05a61c3e4b79da4f7904be3bce905f032bfaa380232836a21625a83eaaf");
  assert.strictEqual(context.passwordHash(""), "");
  assert.strictEqual(context.passwordHash("\u20ac"), null);
});

test("type fields of every classic widget type", () => {
  const { context, alerts } = loadEngine();
  const c = context;
  c.AddSlider(1, true, true, ["s"], ["v"], true, "0", 0, 0, 255, 1, 1, 1);
  c.AddBool(2, true, true, ["b"], ["v"], true, 0, 1, 0);
  c.AddDec(3, true, true, ["d"], ["v"], true, "8080", 5);
  c.AddString(4, true, true, ["t"], true, false, "", 64);
  c.AddString(11284, true, true, ["p"], true, true, "", 128);
  c.AddEnum(5, true, true, ["e"], ["v"], 0, [], 0);
  c.AddButton(6, true, true, ["k"], ["v"]);
  c.AddHex(7, true, true, ["h"], ["v"], true, "00", 4);
  c.AddString(11286, true, true, ["k"], true, true, "", 128);
  const ids = [1, 2, 3, 4, 11284, 5, 6, 7, 11286];
  // First request: every view is new and forced, nothing pending.
  assert.strictEqual(c.korvel_build_request(ids.map(element)),
                     "/update-1/" + ids.map((id) => id + ",0,0,0,1/").join(""));
  c.on_receive(undefined, { id: 1, value: "0.5" });
  c.on_receive(undefined, { id: 2, value: 1 });
  c.on_receive(undefined, { id: 3, value: "12" });
  c.on_receive(undefined, { id: 4, value: "ab" });
  c.on_receive(undefined, { id: 11284, value: "secret" });
  c.on_receive(undefined, { id: 5, value: "-1" });
  c.on_receive(undefined, { id: 6, value: 0 });
  c.on_receive(undefined, { id: 7, value: "ff" });
  c.on_receive(undefined, { id: 11286, value: "0123" });
  const hashCodes = Array.from("4af819fd9958927dd0aa5ddb505113e0bda62e021ab16a0fd3b9416e5d1c194f",
                               (ch) => ch.charCodeAt(0)).join(",");
  assert.strictEqual(c.korvel_build_request(ids.map(element)),
                     "/update-1/1,0,0,0,0,1,1056964608,0/2,0,0,0,0,1/3,0,0,0,0,0,49,50/4,0,0,0,0,0,97,98/" +
                     "11284,0,0,0,0," + "0," + hashCodes + "/5,0,0,0,0,65535,65535/6,0,0,0,0,1/7,0,0,0,0,255/" +
                     "11286,0,0,0,0,0,48,49,50,51/");
  // The button counts on; a password with a character above U+00FF is kept back.
  c.on_receive(undefined, { id: 6, value: 0 });
  c.on_receive(undefined, { id: 11284, value: "\u20ac" });
  assert.deepStrictEqual(alerts, ["The password may only contain Latin-1 characters."]);
  const third = c.korvel_build_request([element(6), element(11284)]);
  assert.strictEqual(third, "/update-1/6,0,0,0,0,2/11284,0,0,0,0,0," + hashCodes + "/");
});

test("reply records: sizes, texts, end markers", () => {
  const { context } = loadEngine();
  const c = context;
  const calls = [];
  c.update_old_slider = (...a) => calls.push(["slider", ...a]);
  c.update_old_checkbox = (...a) => calls.push(["checkbox", ...a]);
  c.update_old_string = (...a) => calls.push(["string", ...a]);
  c.update_old_enum = (...a) => calls.push(["enum", ...a]);
  c.AddSlider(1, true, true, ["s"], ["v"], true, "0", 0, 0, 255, 1, 1, 1);
  c.AddBool(2, true, true, ["b"], ["v"], true, 0, 1, 0);
  c.AddString(4, true, true, ["t"], true, false, "", 64);
  c.AddEnum(5, true, true, ["e"], ["v"], 0, [], 0);
  c.korvel_build_request([1, 2, 4, 5].map(element));  // a page with classic elements
  c.OLDSTYLE = true;
  const logs = [];
  c.korvel_hooks.log = (t) => logs.push(t);
  const words = [
    // slider: echo 2, enabled, flags, count 4, current 2, default 1, "2 dB" (4 bytes), "2" (1 byte)
    ...record(10, 1, [0, 0, 1, 3, 4, 0, 2, 0, 1, 0, 4, 0x3220, 0x6442, 1, 0x3200]),
    ...record(11, 2, [0, 0, 1, 3, 1]),
    // a malformed record: no end marker where its size says; skipped whole
    11, 6, 2, 0, 0, 0, 1, 3, 0, 1234,
    ...record(14, 4, [0, 0, 1, 3, 0x31B5, 0x7300]),
    ...record(15, 5, [1, 3, 0xFFFE, 0xFFFF]),
  ];
  c.korvel_read_reply(new Uint16Array(words));
  assert.deepStrictEqual(calls, [
    ["slider", 1, 1, "2 dB", 0.5],
    ["checkbox", 2, 1, 1],
    ["string", 4, 1, "1\u00b5s"],
    ["enum", 5, 1, -2, false, false],
  ]);
  assert.strictEqual(logs.filter((t) => t.startsWith("Malformed record")).length, 1);
  assert.strictEqual(c.WIDGET[1].text.value_number, "2");
});

test("a 409 reply tells the user and reloads", () => {
  const engine = loadEngine();
  const reply = new Uint8Array([0x01, 0x99, 0x53, 0x65]).buffer;
  engine.context.korvel_websocket_message(reply);
  assert.deepStrictEqual(engine.alerts, ["Your session has expired"]);
  assert.strictEqual(engine.reloads(), 1);
});

test("a request waits for the socket to open and keeps the forced views and the pending change", () => {
  const { context: c } = loadEngine();
  const sockets = [];
  c.WebSocket = function (url) {
    this.url = url;
    this.sent = [];
    this.send = (text) => this.sent.push(text);
    this.close = () => {};
    sockets.push(this);
  };
  c.window = { location: { host: "127.0.0.1:8080" } };
  c.document = {
    getElementsByClassName: (name) => (name === "oldstyle" ? [element(2)] : []),
    getElementsByTagName: () => [],
  };
  c.AddBool(2, true, true, ["b"], ["v"], true, 0, 1, 0);
  c.korvel_send_request();  // opens the socket
  c.korvel_send_request();  // still connecting: nothing is built or sent
  assert.strictEqual(sockets.length, 1);
  assert.strictEqual(sockets[0].url, "ws://127.0.0.1:8080/websocket");
  sockets[0].onopen();
  c.korvel_send_request();
  assert.deepStrictEqual(sockets[0].sent, ["/update-1/2,0,0,0,1/"]);
  // The server closes the open socket; a change made meanwhile goes out
  // with the first request on the next socket.
  sockets[0].onclose();
  c.on_receive(undefined, { id: 2, value: 1 });
  c.korvel_send_request();
  c.korvel_send_request();
  c.korvel_send_request();
  assert.strictEqual(sockets.length, 2);
  sockets[1].onopen();
  c.korvel_send_request();
  assert.deepStrictEqual(sockets[1].sent, ["/update-1/2,0,0,0,0,1/"]);
});

test("a socket closed for a reply too large counts as failed: the engine falls back to plain requests", () => {
  const { context: c, alerts } = loadEngine();
  const sockets = [];
  c.WebSocket = function () {
    this.sent = [];
    this.send = (text) => this.sent.push(text);
    this.close = () => {};
    sockets.push(this);
  };
  const posts = [];
  c.XMLHttpRequest = function () {
    this.open = (method, url) => Object.assign(this, { method, url });
    this.send = () => posts.push(this);
  };
  c.window = { location: { host: "127.0.0.1:8080" } };
  c.document = {
    getElementsByClassName: (name) => (name === "oldstyle" ? [element(2)] : []),
    getElementsByTagName: () => [],
  };
  c.AddBool(2, true, true, ["b"], ["v"], true, 0, 1, 0);
  // One request on a new socket, which the server then closes with code.
  const exchange = (code) => {
    c.korvel_send_request();
    sockets[sockets.length - 1].onopen();
    c.korvel_send_request();
    sockets[sockets.length - 1].onclose({ code });
  };
  // Any other close of an open socket is no failure: it reconnects.
  exchange(1000);
  exchange(1006);
  assert.strictEqual(c.WEBSOCKET_errors, 0);
  // 1009 (reply too large) is: the same request goes out again on the next
  // socket, and after the tenth refusal over plain HTTP.
  for (let k = 0; k < 10; k++) exchange(1009);
  const refused = sockets.slice(2).map((s) => s.sent);
  assert.strictEqual(refused.length, 10);
  for (const sent of refused) assert.deepStrictEqual(sent, refused[0]);
  assert.strictEqual(c.WEBSOCKET_failed, true);
  c.korvel_send_request();
  assert.strictEqual(sockets.length, 12);
  assert.strictEqual(posts.length, 1);
  assert.match(posts[0].url, /^\/update-1\/2,/);
  // The server refuses it there as well, which the user is told.
  posts[0].status = 500;
  posts[0].onloadend();
  assert.deepStrictEqual(alerts, ["HTTP status: 500"]);
});

// Text bytes two to a word, the first byte high, as a text record carries them.
function textWords(text) {
  const words = [];
  for (let i = 0; i < text.length; i += 2) words.push((text.charCodeAt(i) << 8) | (text.charCodeAt(i + 1) || 0));
  return words;
}

function textPayload(text) {
  return [0, 0, 1, 3, ...textWords(text)];
}

test("a classic text field shows the server's text once the change is answered; a password only its emptying", () => {
  const { context: c } = loadEngine();
  const calls = [];
  c.update_old_string = (...a) => calls.push(a);
  c.AddDec(3, true, true, ["d"], ["v"], true, "8854", 5);
  c.AddHex(7, true, true, ["h"], ["v"], true, "00", 4);
  c.AddString(11284, true, true, ["p"], true, true, "", 128);
  c.korvel_build_request([3, 7, 11284].map(element));
  c.OLDSTYLE = true;
  const read = (type, id, text) => {
    calls.length = 0;
    c.korvel_read_reply(new Uint16Array(record(type, id, textPayload(text))));
    return calls.slice();
  };
  const cases = [
    // [what, before the reply, type, id, server text, update_old_string calls]
    ["a port typed as 99999 shows the stored 65535 once answered", () => {
      c.on_receive(undefined, { id: 3, value: "99999" });
      c.korvel_build_request([element(3)]);
    }, 13, 3, "65535", [[3, 1, "65535"]]],
    ["a record while the change is still pending leaves the field", () => {
      c.on_receive(undefined, { id: 3, value: "12" });
    }, 13, 3, "65535", []],
    ["a hexadecimal field likewise", () => {}, 12, 7, "00FF", [[7, 1, "00FF"]]],
    ["an empty password entry leaves the field", () => {}, 14, 11284, "", []],
    ["a stored password (\"*\") leaves the field", () => {}, 14, 11284, "*", []],
    ["the emptied entry clears the field", () => {}, 14, 11284, "", [[11284, 1, ""]]],
    ["and only once", () => {}, 14, 11284, "", []],
  ];
  for (const [what, before, type, id, text, expected] of cases) {
    before();
    assert.deepStrictEqual(read(type, id, text), expected, what);
  }
});

// ---- Preset list ----

// A preset entry of a preset list record: order, built-in flag, contents
// bits, latency, date and time, then the five texts each as its length in
// words and the words.
function presetEntry(order, builtIn, contents, latency, date, texts) {
  const words = [order, builtIn, contents, latency, ...date];
  for (const text of texts) {
    const t = textWords(text);
    words.push(t.length, ...t);
  }
  return words;
}

const PRESET = 22;
const factoryEntry = presetEntry(65535, 1, 5, 20, [2024, 3, 1, 1230], ["f1", "Tessaryn", "Talk", "Voice", "FM"]);
const userEntry = presetEntry(0, 0, 8, 0, [0, 0, 0, 0], ["u7", "Al", "Mine", "", "Web"]);
const factoryOption = { order: -1, builtIn: true, contents: 5, latency: 20, date: [2024, 3, 1, 1230], id: "f1",
                        author: "Tessaryn", name: "Talk", description: "Voice", format: "FM" };
const userOption = { order: 0, builtIn: false, contents: 8, latency: 0, date: [0, 0, 0, 0], id: "u7", author: "Al",
                     name: "Mine", description: "", format: "Web" };

// A preset list widget 9 whose view was requested once (a new widget).
function presetPage() {
  const engine = loadEngine();
  const c = engine.context;
  c.AddEnumPreset(9, true, true, ["p"], ["v"], 0, [], 0);
  c.AddBool(2, true, true, ["b"], ["v"], true, 0, 1, 0);
  c.korvel_build_request([element(9), element(2)]);
  const logs = [];
  c.korvel_hooks.log = (t) => logs.push(t);
  // What a reply can change of the widget, in this realm.
  const state = () => {
    const w = c.WIDGET[9];
    return JSON.parse(JSON.stringify({ value: w.value, dirty: w.dirty, options: w.options, loaded: w.loaded,
                                       saved: w.saved, deleted: w.deleted, enabled: w.enabled, active: w.active,
                                       editable: w.editable }));
  };
  const read = (...records) => c.korvel_read_reply(new Uint16Array(records.flat()));
  return { c, logs, state, read };
}

test("type fields of a preset list: a save goes out once, a load while it counts", () => {
  const cases = [
    // [what, the page's action, the fields of the following requests]
    ["a save: each text as its length and its bytes, then overwrite",
     (c) => c.SavePreset(9, "Al", "Talk", "", "\u00e9x", true),
     [",2,2,65,108,4,84,97,108,107,0,2,233,120,1", ""]],
    ["a save without overwrite", (c) => c.SavePreset(9, "", "n", "", "", false), [",2,0,1,110,0,0,0", ""]],
    ["a chosen entry loads in two requests", (c) => c.on_receive(undefined, { id: 9, value: "3" }),
     [",1,3,0", ",1,3,0", ""]],
    ["with what to load", (c) => { c.on_receive(undefined, { id: 9, value: "4" }); c.WIDGET[9].dirty_what = 8; },
     [",1,4,8", ",1,4,8", ""]],
    ["a save goes before a pending load, which then follows",
     (c) => { c.on_receive(undefined, { id: 9, value: "5" }); c.SavePreset(9, "", "", "", "", false); },
     [",2,0,0,0,0,0", ",1,5,0", ",1,5,0", ""]],
  ];
  for (const [what, act, requests] of cases) {
    const { context: c } = loadEngine();
    c.AddEnumPreset(9, true, true, ["p"], ["v"], 0, [], 0);
    assert.strictEqual(c.korvel_build_request([element(9)]), "/update-1/9,0,0,0,1/", what);
    act(c);
    for (const fields of requests) {
      assert.strictEqual(c.korvel_build_request([element(9)]), "/update-1/9,0,0,0,0" + fields + "/", what);
    }
  }
});

test("a preset list reply fills the entries and sets the status marks", () => {
  const { logs, state, read } = presetPage();
  read(record(PRESET, 9, [1, 3, 2, 5, ...factoryEntry, ...userEntry]));
  assert.deepStrictEqual(state(), { value: 2, dirty: 0, options: [factoryOption, userOption], loaded: true,
                                    saved: false, deleted: true, enabled: 1, active: true, editable: true });
  // The marks stay set without their bits; the list is the new one, also empty.
  read(record(PRESET, 9, [0, 0, 1, 2, ...userEntry]));
  assert.deepStrictEqual(state(), { value: 1, dirty: 0, options: [userOption], loaded: true, saved: true,
                                    deleted: true, enabled: 0, active: false, editable: false });
  read(record(PRESET, 9, [1, 1, 4, 0]));
  assert.deepStrictEqual(state(), { value: 4, dirty: 0, options: [], loaded: true, saved: true, deleted: true,
                                    enabled: 1, active: true, editable: false });
  assert.deepStrictEqual(logs, []);
});

test("a pending preset choice keeps its value against a stale reply", () => {
  const { c, state, read } = presetPage();
  const reply = (value) => record(PRESET, 9, [1, 3, value, 0, ...userEntry]);
  read(reply(0));
  c.on_receive(undefined, { id: 9, value: "1" });
  read(reply(0));  // answers a request sent before the choice
  assert.strictEqual(state().value, 1);
  assert.strictEqual(c.korvel_build_request([element(9)]), "/update-1/9,0,0,0,0,1,1,0/");
  read(reply(0));  // the server did not take it: its value returns
  assert.strictEqual(state().value, 0);
});

test("a preset list record that does not end with a whole entry changes nothing; the next record is read", () => {
  const cases = [
    ["an entry cut in the middle", [1, 3, 7, 7, ...factoryEntry, ...userEntry.slice(0, 10)]],
    ["stray words after the last entry", [1, 3, 7, 7, ...factoryEntry, 7, 7]],
    ["a text longer than the record", [1, 3, 7, 7, ...userEntry.slice(0, 8), 40, 0x4142]],
    ["no status word", [1, 3, 7]],
  ];
  for (const [what, payload] of cases) {
    const { c, logs, state, read } = presetPage();
    read(record(PRESET, 9, [1, 1, 2, 0, ...userEntry]));
    c.on_receive(undefined, { id: 9, value: "1" });
    const before = state();
    read(record(PRESET, 9, payload), record(11, 2, [0, 0, 1, 3, 1]));
    assert.deepStrictEqual(state(), before, what);
    assert.strictEqual(logs.length, 1, what);
    assert.ok(logs[0].startsWith("Malformed record: type 22 id 9 size " + (payload.length + 1) + " "), what);
    assert.strictEqual(c.WIDGET[2].value, 1, what + ": the record behind it");
  }
});
