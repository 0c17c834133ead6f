// The web application's update engine and display helpers outside a browser:
// request texts, reply readers and transports against small fakes.
"use strict";
const test = require("node:test");
const assert = require("node:assert");
const fs = require("node:fs");
const path = require("node:path");
const vm = require("node:vm");

const assets = process.env.TESSARYN_WEB_ASSETS;
const sha256Path = require.resolve("js-sha256/build/sha256.min.js");

class FakeSocket {
  constructor(url) { this.url = url; this.readyState = 0; this.sent = []; FakeSocket.all.push(this); }
  send(text) { this.sent.push(text); }
  close() { this.readyState = 3; }
  open() { this.readyState = 1; this.onopen && this.onopen({}); }
  shut(code) { this.readyState = 3; this.onclose && this.onclose({ code }); }
  reply(status, words) {
    const buffer = new ArrayBuffer(2 + 2 * words.length);
    const view = new DataView(buffer);
    view.setUint16(0, status, false);
    words.forEach((w, i) => view.setUint16(2 + 2 * i, w, true));
    this.onmessage({ data: buffer });
  }
}
FakeSocket.all = [];

// The engine as the application script carries it, in a fresh window.
function loadEngine(pathname = "/stream") {
  FakeSocket.all = [];
  const frames = [];
  const timers = [];
  const logs = { error: [], log: [], info: [] };
  const xhrs = [];
  class FakeXhr {
    constructor() { xhrs.push(this); }
    open(method, url) { this.method = method; this.url = url; }
    send() {}
    answer(status, words = []) {
      this.status = status;
      const buffer = new ArrayBuffer(2 * words.length);
      words.forEach((w, i) => new DataView(buffer).setUint16(2 * i, w, true));
      this.response = buffer;
      this.onload();
    }
  }
  const window = {
    location: { pathname, host: "127.0.0.1:9000", reload() { window.reloaded = (window.reloaded || 0) + 1; } },
    devicePixelRatio: 1,
    requestAnimationFrame: (f) => frames.push(f),
    bvxUrl: "127.0.0.1:9000",
  };
  const context = vm.createContext({
    window, WebSocket: FakeSocket, XMLHttpRequest: FakeXhr, ArrayBuffer, DataView, Uint8Array, Uint16Array,
    Uint32Array, Map, Set, escape, unescape, encodeURIComponent, decodeURIComponent, module: { exports: {} },
    setTimeout: (f, ms) => { timers.push({ f, ms }); return timers.length; }, clearTimeout: (i) => { if (timers[i - 1]) timers[i - 1].f = null; },
    setInterval: (f, ms) => { timers.push({ f, ms, every: true }); return timers.length; }, clearInterval: () => {},
    console: { error: (t) => logs.error.push(t), log: (t) => logs.log.push(t), info: (t) => logs.info.push(t) },
  });
  for (const file of [sha256Path, path.join(assets, "common/password-hash.js"), path.join(assets, "common/widget-library.js"),
                      path.join(assets, "modern/js/update-engine.js"), path.join(assets, "modern/js/canvas-displays.js")]) {
    vm.runInContext(fs.readFileSync(file, "utf8"), context, { filename: file });
  }
  vm.runInContext('var GUI_INDEX = "7"; var WEBSOCKETS_SUPPORTED = true;', context);
  const run = (code) => vm.runInContext(code, context);
  const frame = () => { const f = frames.shift(); if (f) f(); return !!f; };
  return { context, run, frames, frame, timers, logs, xhrs, window };
}

// A reply record: type, size, id, view, payload, end marker.
function record(type, id, payload, view = 0) {
  return [type, payload.length + 1, id, view, ...payload, 9999];
}

// Text bytes two to a word, the first byte high.
function textWords(bytes) {
  const words = [];
  for (let i = 0; i < bytes.length; i += 2) words.push((bytes[i] << 8) | (bytes[i + 1] || 0));
  return words;
}

// Widgets of every text and value type that both the request and the reply
// cases declare.
const DECLARED = `
  AddSlider(542, true, true, ["Gain"], ["0 dB"], true, "0", 0.5, 0.5, 100, 1, 1, 10);
  AddBool(457, true, true, ["Tilt"], ["Off"], true, 0, 0, false);
  AddString(6760, true, true, ["Device"], true, false, "", 64);
  AddString(11284, true, true, ["Password"], true, true, "", 128);
  AddEnum(8213, true, true, ["Baud"], ["9600"], 0, [], false);
  AddListManager(6998, true, true, ["Destinations"], ["1"], 1, 1, 100);
`;

test("request texts of the engine operations", () => {
  const e = loadEngine();
  e.run(DECLARED + `
    AddString(11286, true, true, ["Key"], true, true, "", 32);
    AddButton(11285, true, true, ["Password to hash"], [""]);
  `);
  const cases = [
    ["", "/update7/"],
    ["AddTrigger(99)", "/update7/99,0,0,0,0,1/"],
    ["SetActiveWidget(WIDGET[542], true); WIDGET[542].forced = false; DragSlider(WIDGET[542], 0.5, 1)",
     "/update7/542,0,0,0,0,1,1056964608,1/"],
    ["SetActiveWidget(WIDGET[542], false); SetActiveWidget(WIDGET[6760], true); WIDGET[6760].forced = false; SetString(WIDGET[6760], 'é')",
     "/update7/6760,0,0,0,0,0,195,169/"],
    ["SetActiveWidget(WIDGET[6760], false); SetActiveWidget(WIDGET[11286], true); WIDGET[11286].forced = false; SetString(WIDGET[11286], '00ff')",
     "/update7/11286,0,0,0,0,0,48,48,102,102/"],
    ["SetActiveWidget(WIDGET[11286], false); SetActiveWidget(WIDGET[11284], true); WIDGET[11284].forced = false; SetString(WIDGET[11284], '')",
     "/update7/11284,0,0,0,0,0/"],
    ["SetActiveWidget(WIDGET[11284], false); SetActiveWidget(WIDGET[8213], true); WIDGET[8213].forced = false; SetEnum(WIDGET[8213], -9999)",
     "/update7/8213,0,0,0,0,55537,65535/"],
    ["SetActiveWidget(WIDGET[8213], false); SetActiveWidget(WIDGET[11285], true); WIDGET[11285].forced = false; SetButton(WIDGET[11285]); WIDGET[11285].forced = false",
     "/update7/11285,0,0,0,0,2/"],
    ["SetActiveWidget(WIDGET[11285], false); SetActiveWidget(WIDGET[6998], true); WIDGET[6998].forced = false; RemoveListItem(WIDGET[6998], 3)",
     "/update7/6998,0,0,0,0,1,3,0/"],
  ];
  for (const [code, expected] of cases) {
    e.run(code);
    assert.strictEqual(e.run("buildRequestText()"), expected, code);
  }
  // The button goes out once; the list change once.
  assert.strictEqual(e.run("buildRequestText()"), "/update7/6998,0,0,0,0/");

  // The password entry goes out as its hash, in every request while dirty.
  e.run("SetActiveWidget(WIDGET[6998], false); SetActiveWidget(WIDGET[11284], true); WIDGET[11284].forced = false; SetString(WIDGET[11284], 'secret')");
  const hash = "4af819fd9958927dd0aa5ddb505113e0bda62e021ab16a0fd3b9416e5d1c194f";
  assert.strictEqual(e.run("buildRequestText()"), "/update7/11284,0,0,0,0,0," + [...hash].map((c) => c.charCodeAt(0)).join(",") + "/");
  // A character above U+00FF is never sent; the page says why.
  const toasts = [];
  e.context.bvxEngine.onToast = (t) => toasts.push(t);
  e.run("SetString(WIDGET[11284], 'p\u0101ss')");
  assert.strictEqual(e.run("buildRequestText()"), "/update7/11284,0,0,0,0/");
  assert.deepStrictEqual(toasts, ["The password may only contain Latin-1 characters."]);

  // Slider text goes out in two requests only.
  e.run("SetActiveWidget(WIDGET[11284], false); SetActiveWidget(WIDGET[542], true); WIDGET[542].forced = false; WIDGET[542].dirty = 0; SetSliderString(WIDGET[542], '4.5')");
  assert.strictEqual(e.run("buildRequestText()"), "/update7/542,0,0,0,0,3,52,46,53/");
  assert.strictEqual(e.run("buildRequestText()"), "/update7/542,0,0,0,0,3,52,46,53/");
  assert.strictEqual(e.run("buildRequestText()"), "/update7/542,0,0,0,0/");
});

test("canvas views: device pixels, zoom on one view, slot reuse, off-screen size 0", () => {
  const e = loadEngine();
  e.window.devicePixelRatio = 1.5;
  e.run(`AddWidget(10389, true, true, ["Scope"], [""], true, false); WIDGET[10389].type = WIDGETTYPE.WAVE;
         WIDGET[10389].canvas_max_width = 2048;`);
  assert.strictEqual(e.run("bvxAttachView(WIDGET[10389])"), 0);
  assert.strictEqual(e.run("bvxAttachView(WIDGET[10389])"), 1);
  e.run(`SetActiveWidget(WIDGET[10389], true); var v = WIDGET[10389].view[0]; v.viewing = true;
         resizeCanvas(v, null, 300.4, 100, 2048); SetZoom(WIDGET[10389], -10, 0);`);
  assert.strictEqual(e.run("buildRequestText()"), "/update7/10389,0,451,150,1,32758/10389,1,0,0,1/");
  assert.strictEqual(e.run("buildRequestText()"), "/update7/10389,0,451,150,0/10389,1,0,0,1/");
  e.run("SetZoom(WIDGET[10389], 10, 1)");
  assert.match(e.run("buildRequestText()"), /10389,1,0,0,1,32778\/$/);
  e.run("bvxReleaseView(WIDGET[10389], 0); bvxReleaseView(WIDGET[10389], 1)");
  assert.strictEqual(e.run("bvxAttachView(WIDGET[10389])"), 0);
  assert.strictEqual(e.run("bvxAttachView(WIDGET[10389])"), 1);
});

test("instance prefix of the requests", () => {
  const e = loadEngine("/instance2/stream");
  assert.strictEqual(e.run("determineUrlInstancePrefix()"), "/instance2/");
  assert.strictEqual(e.run("buildRequestText()"), "/instance2/update7/");
  assert.strictEqual(loadEngine("/stream").run("determineUrlInstancePrefix()"), "/");
});

test("reply readers", () => {
  const e = loadEngine();
  e.run(DECLARED + `
    AddWidget(11086, true, true, ["Errors"], [""], false, false); WIDGET[11086].type = WIDGETTYPE.KORVELBRISELERROR; WIDGET[11086].errors = [];
  `);
  const words = [
    ...record(10, 542, [0, 0, 1, 3, 200, 0, 50, 0, 100, 0, 5, ...textWords([0x34, 0x2e, 0x35, 0x20, 181]), 3, ...textWords([0x34, 0x2e, 0x35])]),
    ...record(11, 457, [0, 0, 1, 1, 7]),
    ...record(14, 6760, [0, 0, 1, 3, ...textWords([0xc3, 0xa9, 0x41])]),
    ...record(15, 8213, [1, 3, 55537, 65535]),
    ...record(29, 6998, [0, 0, 1, 3, ...textWords([0x33])]),
    ...record(23, 11086, [0, 0, 1, 1, 2, 3, 3, ...textWords([0x4f, 0x6b, 0x21])]),
    ...record(11, 9999, [0, 0, 1, 1, 1]),              // not declared: skipped by its size
    ...record(11, 457, [0, 0, 1, 1, 0]).slice(0, -1), 1234,  // wrong end marker
    ...record(14, 6760, [0, 0, 1, 3, ...textWords([0x42])]),
  ];
  e.run("parseReply")(Uint16Array.from(words));
  const w = (id) => e.context.WIDGET[id];
  assert.strictEqual(w(542).value, 0.25);
  assert.strictEqual(w(542).preset_default_value, 0.5);
  assert.strictEqual(w(542).text.value[0], "4.5 μ");
  assert.strictEqual(w(542).text.value_number, "4.5");
  assert.strictEqual(w(457).value, 0);  // the malformed record still wrote its value before the marker check
  assert.strictEqual(w(8213).value, -9999);
  assert.strictEqual(w(6998).value, 3);
  assert.strictEqual(w(6760).value, "B");  // the record after the malformed one is read
  assert.deepStrictEqual({ ...w(11086).errors[2] }, { text: "Ok!", id: 2, count: 3, dirty: 0 });
  assert.strictEqual(e.logs.error.length, 2);
  assert.match(e.logs.error[0], /9999, which is not declared/);
  assert.match(e.logs.error[1], /Malformed update record: type 11, id 457/);

  // A record running past the end stops parsing; a 17-bit size uses the high word.
  e.logs.error.length = 0;
  e.run("parseReply")(Uint16Array.from([14, 50, 6760, 0, 0, 0, 1, 3]));
  assert.match(e.logs.error[0], /runs past the reply/);
  const big = new Array(70000).fill(0x4141);
  e.run("parseReply")(Uint16Array.from([0x800e, 70005 & 0xffff, 70005 >>> 16, 6760, 0, 0, 0, 1, 3, ...big, 9999]));
  assert.strictEqual(w(6760).value.length, 140000);

  // A checked box keeps its new state while the first reply still carries the old one.
  e.run("SetBoolean(WIDGET[457], 1)");
  e.run("parseReply")(Uint16Array.from(record(11, 457, [0, 0, 1, 3, 0])));
  assert.strictEqual(w(457).value, 1);
  e.run("parseReply")(Uint16Array.from(record(11, 457, [0, 0, 1, 3, 0])));
  assert.strictEqual(w(457).value, 0);

  // A password field keeps its text against "*" and "!" and clears on "".
  e.run("SetString(WIDGET[11284], 'secret'); WIDGET[11284].dirty = 0");
  for (const text of [[0x2a], [0x21]]) {
    e.run("parseReply")(Uint16Array.from(record(14, 11284, [0, 0, 1, 3, ...textWords(text)])));
    assert.strictEqual(w(11284).value, "secret");
  }
  e.run("parseReply")(Uint16Array.from(record(14, 11284, [0, 0, 1, 3])));
  assert.strictEqual(w(11284).value, "");
});

test("transports: WebSocket status, lost replies, fallback to plain requests, probe", () => {
  const e = loadEngine();
  e.run("bvxStartUpdateLoop()");
  e.frame();                                       // opens the socket
  const ws = FakeSocket.all[0];
  assert.strictEqual(ws.url, "ws://127.0.0.1:9000/websocket/");
  ws.open();
  e.frame();
  assert.deepStrictEqual(ws.sent, ["/update7/"]);
  // No reply for 6000 ms: one error, a new socket, the same request again.
  const timer = e.timers.filter((t) => t.f && t.ms === 6000).pop();
  timer.f();
  assert.strictEqual(e.context.bvxConnectionStatus.errorCount, 1);
  e.frame();
  const second = FakeSocket.all[1];
  second.open();
  e.run("AddTrigger(5)");
  // After open, errorCount is 0 again: the next request is built anew.
  e.frame();
  assert.strictEqual(second.sent[0], "/update7/5,0,0,0,0,1/");
  second.reply(409, []);
  assert.strictEqual(e.context.bvxConnectionStatus.text, "Session expired");
  e.frame();
  assert.strictEqual(e.frames.length, 0, "the loop stops on a session error");

  // Ten closes with code 1006 switch to plain POST requests.
  const f = loadEngine();
  f.run("bvxStartUpdateLoop()");
  for (let i = 0; i < 10; i++) { f.frame(); FakeSocket.all[FakeSocket.all.length - 1].shut(1006); }
  f.frame();
  assert.strictEqual(f.context.bvxConnectionStatus.usingWebsocket, false);
  f.frame();
  assert.strictEqual(f.xhrs.length, 1);
  assert.strictEqual(f.xhrs[0].method, "POST");
  // 503 is retried like no answer; 409 ends the session.
  f.xhrs[0].answer(503);
  assert.strictEqual(f.context.bvxConnectionStatus.text, "Server unreachable");
  assert.strictEqual(f.context.bvxConnectionStatus.retrying, true);
  f.frame();
  assert.strictEqual(f.xhrs[1].url, f.xhrs[0].url);
  f.xhrs[1].status = 409; f.xhrs[1].statusText = "Conflict"; f.xhrs[1].onload();
  assert.strictEqual(f.context.bvxConnectionStatus.text, "Conflict; session expired");

  // Ten plain errors start the probe, which reloads on any answer.
  const g = loadEngine();
  g.run("WEBSOCKETS_SUPPORTED = false; bvxStartUpdateLoop()");
  for (let i = 0; i < 10; i++) { g.frame(); g.xhrs[g.xhrs.length - 1].answer(0); }
  g.frame();
  assert.strictEqual(g.context.bvxConnectionStatus.retryIn, 5);
  const probe = g.timers.find((t) => t.every);
  for (let i = 0; i < 5; i++) probe.f();
  const request = g.xhrs[g.xhrs.length - 1];
  assert.strictEqual(request.url, "http://127.0.0.1:9000/update7/");
  request.answer(200);
  assert.strictEqual(g.window.reloaded, 1);
});

test("display and widget helpers", () => {
  const e = loadEngine();
  for (const file of ["widget-errorlog.js", "widget-slider.js", "widget-textfield.js"]) {
    // Component files register with Vue; a stub takes the registrations.
    e.run("var Vue = { component: function () {} }; var bvxWidgetMixin = {};");
    vm.runInContext(fs.readFileSync(path.join(assets, "modern/js/components", file), "utf8"), e.context);
  }
  e.run("var bvxWidgetMixin = {};");
  vm.runInContext(fs.readFileSync(path.join(assets, "modern/js/components/widgets-simple.js"), "utf8").replace(/^var bvxWidgetMixin[\s\S]*?\n};\n/m, ""), e.context);
  const span = e.run("bvxSpanText");
  assert.deepStrictEqual([0.25, 2, 0.0005, undefined].map(span), ["250 ms", "2.0 s", "500 µs", "n/a"]);
  const grouped = e.run("bvxGroupOptions")([{ v: 0, l: 0, t: "a" }, { v: 1, l: 0, t: "b" }, { v: -1, l: 1, t: "A" },
    { v: 2, l: 0, t: "c" }, { v: 3, l: 0, t: "d" }, { v: -2, l: 1, t: "B" }, { v: 4, l: 0, t: "e" }]);
  assert.deepStrictEqual(JSON.parse(JSON.stringify(grouped)), {
    plain: [{ v: 0, l: 0, t: "a" }, { v: 1, l: 0, t: "b" }],
    groups: [{ label: "A", entries: [{ v: 2, l: 0, t: "c" }, { v: 3, l: 0, t: "d" }] }, { label: "B", entries: [{ v: 4, l: 0, t: "e" }] }],
  });
  assert.deepStrictEqual({ ...e.run("bvxSplitMessage")("2026/12/14 22:10:05 Cannot retrieve default soundcard") },
                         { stamp: "2026/12/14 22:10:05", sentence: "Cannot retrieve default soundcard" });
  assert.deepStrictEqual(JSON.parse(JSON.stringify(e.run("bvxDbScaleLabels")(15, 8))).map((l) => l.text), ["+6", "0", "-6"]);
  const keys = e.run("bvxKeyAccepted");
  assert.deepStrictEqual([keys("DEC", "a"), keys("DEC", "7"), keys("HEX", "f"), keys("HEX", "F"), keys("HEX", "g")],
                         [false, true, true, true, false]);
  // Slow mode at the end of the track builds up no movement.
  const drag = { moved: 500, slow: true };
  assert.strictEqual(e.run("bvxSliderDrag")(drag, 0.9, 100), 1);
  assert.ok(Math.abs(drag.moved - 10) < 1e-9);
  drag.moved -= 20;
  assert.ok(e.run("bvxSliderDrag")(drag, 0.9, 100) < 0.9);
});
