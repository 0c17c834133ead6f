// The classic update engine and the password transform, outside a browser.
// NODE_PATH names the build's web packages; TESSARYN_WEB_ASSETS the asset folder.
"use strict";
const test = require("node:test");
const assert = require("node:assert");
const fs = require("node:fs");
const path = require("node:path");
const vm = require("node:vm");

const assets = process.env.TESSARYN_WEB_ASSETS;
const sha256Path = require.resolve("js-sha256/build/sha256.min.js");

// The served korvel.js is js-sha256, password-hash.js and the engine, in one
// script scope; loaded here the same way into a fresh context.
function loadEngine() {
  const alerts = [];
  let reloads = 0;
  const context = vm.createContext({ module: { exports: {} }, console, ArrayBuffer, DataView, Uint8Array,
                                     Uint16Array, escape, unescape });
  for (const file of [sha256Path, path.join(assets, "common/password-hash.js"),
                      path.join(assets, "classic/korvel.js")]) {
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

// Text bytes two to a word, the first byte high, as a text record carries them.
function textPayload(text) {
  const words = [0, 0, 1, 3];
  for (let i = 0; i < text.length; i += 2) words.push((text.charCodeAt(i) << 8) | (text.charCodeAt(i + 1) || 0));
  return words;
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
