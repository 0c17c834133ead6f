// The classic pages' display painting and display input, outside a browser:
// records painted into a fake canvas's pixel buffer, presses and drags turned
// into request fields. NODE_PATH names the build's web packages;
// TESSARYN_WEB_ASSETS the asset folder.
"use strict";
const test = require("node:test");
const assert = require("node:assert");
const fs = require("node:fs");
const path = require("node:path");
const vm = require("node:vm");

const assets = process.env.TESSARYN_WEB_ASSETS;

// The served "korvel.js" as the manifest joins it, then the widget library
// of "/objects.js", in one fresh script scope.
function loadEngine() {
  const manifest = fs.readFileSync(path.join(assets, "web-assets.manifest"), "utf8");
  const line = manifest.split("\n").find((l) => l.startsWith("classic korvel.js "));
  const sources = line.trim().split(/\s+/).slice(2).map((s) =>
    s.startsWith("npm:") ? require.resolve(s.slice(4)) : path.join(assets, s));
  const logs = [];
  const context = vm.createContext({ module: { exports: {} }, console, ArrayBuffer, DataView, Uint8Array,
                                     Uint8ClampedArray, Uint16Array, Float64Array, escape, unescape });
  for (const file of sources.concat([path.join(assets, "common/widget-library.js")])) {
    vm.runInContext(fs.readFileSync(file, "utf8"), context, { filename: file });
  }
  context.korvel_hooks.log = (t) => logs.push(t);
  context.GUI_INDEX = "-1";
  return { c: context, logs };
}

// A canvas element whose CSS box is half its pixel size, at (100, 50).
function fakeCanvas(id, width, height) {
  const listeners = {};
  const el = {
    id: String(id), tagName: "CANVAS", clientWidth: width, clientHeight: height, width: 300, height: 150, puts: [],
    getContext: () => ({
      createImageData: (w, h) => ({ width: w, height: h, data: new Uint8ClampedArray(w * h * 4) }),
      putImageData: (img) => el.puts.push(img),
    }),
    addEventListener: (name, f) => (listeners[name] = listeners[name] || []).push(f),
    getBoundingClientRect: () => ({ left: 100, top: 50, width: el.width / 2, height: el.height / 2 }),
    // An event at canvas pixel (x, y).
    fire(name, x, y) {
      const point = { clientX: 100 + x / 2, clientY: 50 + y / 2 };
      const event = name.startsWith("touch") ? { touches: [point] } : point;
      for (const f of listeners[name] || []) f(event);
    },
    pixel(x, y) {
      const img = el.puts[el.puts.length - 1];
      const i = (y * img.width + x) * 4;
      return Array.from(img.data.slice(i, i + 3));
    },
  };
  return el;
}

// Declares a display as "/objects.js" does for its type.
function declare(c, id, type, extra = {}) {
  if (type === "DISPLAYONE") c.AddDisplayOne(id, true, true, ["m"], ["v"], extra.color ?? -1);
  else if (type === "DISPLAYTWO") c.AddDisplayTwo(id, true, true, ["m"], ["v"], extra.color ?? -1);
  else {
    c.AddWidget(id, true, true, ["d"], ["v"], type === "WAVE", type === "PEQ");
    c.WIDGET[id].type = c.WIDGETTYPE[type];
  }
  c.WIDGET[id].canvas_max_width = 2048;
}

function record(c, type, id, payload) {
  return [c.WIDGETTYPE[type], payload.length + 1, id, 0, ...payload, 9999];
}

const Y90 = [90, 77, 9];
const Y128 = [128, 109, 13];
const Y170 = [170, 145, 17];
const Y255 = [255, 217, 26];
const R90 = [90, 11, 11];
const R170 = [170, 20, 20];
const R255 = [255, 31, 31];
const BLACK = [0, 0, 0];
const PANEL = [31, 31, 31];
const dB = (v) => 32768 + 512 * v;
const repeat = (n, words) => Array.from({ length: n }, () => words).flat();

// Per type: canvas size, the payload after width, height, enabled and flags,
// and the colours of a few pixels [x, y, rgb].
const cases = [
  { type: "WAVE", width: 4, height: 10,
    data: [0, 0, 0, 4096, 1, 2, 3, 6, 7, 8, 0, 10, 1, 2, 3, 6, 7, 8, 3, 10, ...repeat(2, [0, 0, 0, 0, 0, 0, 0, 10])],
    pixels: [[0, 0, BLACK], [0, 1, Y90], [0, 2, Y170], [0, 4, Y255], [0, 7, Y90], [0, 8, BLACK], [1, 1, R90],
             [1, 2, R170], [1, 4, Y255], [2, 4, BLACK]] },
  { type: "MPX", width: 3, height: 10,
    data: [1, 2, 3, 6, 7, 8, ...repeat(2, [0, 0, 0, 0, 0, 0])],
    pixels: [[0, 0, BLACK], [0, 1, Y90], [0, 2, Y170], [0, 9, Y255], [1, 9, Y255]] },
  { type: "SPECTRUM", width: 2, height: 4,
    data: [2, 0x1020, 0x3000, 0, 0xFF07],
    pixels: [[0, 0, [32, 16, 64]], [0, 1, [64, 32, 128]], [0, 2, [96, 48, 192]], [0, 3, BLACK],
             [1, 0, [255, 255, 255]], [1, 1, BLACK]] },
  { type: "RF", width: 21, height: 21,
    data: [0, 3, ...repeat(19, [0]), ...repeat(5, [8, 14]), 12, 14, ...repeat(15, [8, 14])],
    pixels: [[1, 1, [135, 155, 172]], [1, 3, [33, 37, 39]], [3, 9, [255, 255, 255]], [3, 15, [255, 255, 0]],
             [5, 11, [255, 255, 255]], [7, 13, [33, 37, 39]], [7, 11, [33, 37, 39]], [2, 9, [177, 177, 177]],
             [4, 3, [66, 68, 69]]] },
  { type: "PEQ", width: 11, height: 11,
    data: [10, 0, 1, dB(4), 11, dB(0), dB(0), dB(0), dB(10), ...repeat(7, [dB(0)]), 2, dB(-10), dB(-10), 0],
    pixels: [[0, 5, Y255], [3, 0, Y255], [1, 4, [0, 63, 127]], [1, 8, PANEL], [4, 10, [127, 95, 0]],
             [10, 5, Y255]] },
  { type: "MBBANDS", width: 8, height: 49,
    data: [1, 2, 1, ...repeat(8, [20]), 0, ...repeat(8, [30]), 2, 40, 45, 2, 35, 44],
    pixels: [[1, 41, [0, 63, 127]], [1, 35, [0, 127, 255]], [5, 46, [0, 63, 127]], [5, 44, [0, 127, 255]],
             [3, 20, [255, 95, 95]], [3, 30, [47, 127, 47]], [3, 10, PANEL], [3, 12, [63, 63, 63]]] },
  { type: "TESSARYNRECEIVER", width: 3, height: 48,
    data: [0, 65526, 8, 2, 32768, 32768, 32768, 0x8000, 32768, 32768, 32768, 0],
    pixels: [[0, 28, [255, 255, 255]], [0, 37, [255, 255, 255]], [0, 22, [0, 255, 0]], [0, 40, [255, 255, 0]],
             [0, 47, [0, 127, 255]], [0, 43, [0, 127, 255]], [0, 45, PANEL], [1, 10, [127, 0, 0]],
             [2, 32, [127, 127, 127]], [2, 0, [63, 63, 63]], [2, 10, PANEL]] },
  { type: "DISPLAYONE", width: 100, height: 4,
    data: [60, 0, 4096, 8192, 12288, 65535, 65535, 0],
    pixels: [[10, 1, Y255], [30, 1, Y128], [60, 1, PANEL], [75, 1, R255]] },
  { type: "DISPLAYTWO", width: 100, height: 5,
    // mirrored; channel 0 main 0.25, channel 1 main 0.5 in its hold colour
    data: [0, 1, 4096, 8192, 65535, 65535, 65535, 65535, 65535, 65535, 0, 0, 1],
    pixels: [[90, 0, Y255], [60, 0, PANEL], [60, 4, R255], [60, 2, PANEL], [40, 4, PANEL]] },
];

// Reads one record into a fresh page and returns the canvas.
function paint(engine, type, width, height, enabled, data) {
  const { c } = engine;
  const id = 700;
  declare(c, id, type);
  const el = fakeCanvas(id, width, height);
  c.korvel_build_request([el]);
  c.korvel_read_reply(new Uint16Array(record(c, type, id, [width, height, enabled, 1, ...data])));
  return el;
}

test("each display type paints its record into the pixel buffer; a disabled one is grey", () => {
  for (const k of cases) {
    const engine = loadEngine();
    const el = paint(engine, k.type, k.width, k.height, 1, k.data);
    assert.deepStrictEqual(engine.logs, [], k.type);
    assert.strictEqual(el.puts.length, 1, k.type);
    assert.strictEqual(el.width, k.width, k.type);
    for (const [x, y, rgb] of k.pixels) assert.deepStrictEqual(el.pixel(x, y), rgb, k.type + " at " + x + "," + y);
    const grey = paint(loadEngine(), k.type, k.width, k.height, 0, k.data);
    for (const [x, y] of k.pixels) assert.deepStrictEqual(grey.pixel(x, y), [64, 64, 64], k.type + " disabled");
  }
});

test("meter records fill the widget's values as the application reads them", () => {
  const one = loadEngine();
  paint(one, "DISPLAYONE", 100, 4, 1, cases.find((k) => k.type === "DISPLAYONE").data);
  assert.deepStrictEqual({ ...one.c.WIDGET[700].value },
                         { main: 0.25, extra: 0.5, overlay: 0.75, median: -1, gate: -1, color_scheme: -1, error: "" });
  // Colour 27: the bar grows from the middle; main below half takes extra.
  const two = loadEngine();
  declare(two.c, 700, "DISPLAYTWO", { color: 27 });
  const el = fakeCanvas(700, 100, 5);
  two.c.korvel_build_request([el]);
  two.c.korvel_read_reply(new Uint16Array(record(two.c, "DISPLAYTWO", 700,
    [100, 5, 1, 1, 0, 0, 12288, 4096, 65535, 8192, 65535, 65535, 65535, 65535, 0, 0, 0])));
  const w = two.c.WIDGET[700];
  assert.strictEqual(w.origin, 0.5);
  assert.deepStrictEqual([w.value[0].main, w.value[1].main], [0.25, 0]);
  assert.deepStrictEqual(el.pixel(60, 0), Y255);
  assert.deepStrictEqual(el.pixel(40, 0), PANEL);
});

test("a truncated record is logged and never read past its end marker", () => {
  for (const k of cases) {
    const engine = loadEngine();
    const { c, logs } = engine;
    declare(c, 700, k.type);
    const el = fakeCanvas(700, k.width, k.height);
    c.korvel_build_request([el]);
    const words = record(c, k.type, 700, [k.width, k.height, 1, 1, ...k.data.slice(0, -1)]);
    const marker = words.length - 1;
    const target = new Uint16Array([...words, 1, 2]);  // words behind the record that must stay unread
    let furthest = 0;
    const reply = new Proxy(target, {
      get(t, prop) {
        if (prop === "subarray") return (a, b) => { furthest = Math.max(furthest, b - 1); return t.subarray(a, b); };
        if (typeof prop === "string" && /^\d+$/.test(prop)) furthest = Math.max(furthest, Number(prop));
        const value = t[prop];
        return typeof value === "function" ? value.bind(t) : value;
      },
    });
    c.korvel_read_reply(reply);
    assert.ok(furthest <= marker, k.type + " read word " + furthest + " behind its marker " + marker);
    assert.deepStrictEqual(logs, ["Truncated record: type " + c.WIDGETTYPE[k.type] + " id 700"], k.type);
    assert.strictEqual(el.puts.length, 0, k.type + " painted a part");
  }
});

test("a truncated record of a new size leaves the display as it was; a good one of that size resizes it", () => {
  for (const k of cases) {
    const engine = loadEngine();
    const { c, logs } = engine;
    const el = paint(engine, k.type, k.width, k.height, 1, k.data);
    const view = c.WIDGET[700].view[0];
    const image = view.image;
    // The payloads depend on the width only: two rows more keep them whole.
    const height = k.height + 2;
    c.korvel_read_reply(new Uint16Array(record(c, k.type, 700, [k.width, height, 1, 1, ...k.data.slice(0, -1)])));
    assert.deepStrictEqual([el.width, el.height, el.puts.length], [k.width, k.height, 1], k.type);
    assert.strictEqual(view.image, image, k.type);
    assert.strictEqual(view.resized, false, k.type);
    assert.deepStrictEqual(logs, ["Truncated record: type " + c.WIDGETTYPE[k.type] + " id 700"], k.type);
    c.korvel_read_reply(new Uint16Array(record(c, k.type, 700, [k.width, height, 1, 1, ...k.data])));
    assert.deepStrictEqual([el.width, el.height, el.puts.length], [k.width, height, 2], k.type);
    const put = el.puts[1];
    assert.deepStrictEqual([put.width, put.height], [k.width, height], k.type);
    assert.ok(put.data.every((v, i) => i % 4 !== 3 || v === 255), k.type + " painted the whole new canvas");
    assert.strictEqual(logs.length, 1, k.type);
  }
});

// Presses and drags on a painted display, then the records of the next
// requests.
const inputCases = [
  { name: "a click on an RF display is sent once", type: "RF", width: 21, height: 21,
    data: [...repeat(21, [0]), ...repeat(21, [8, 14])],
    act: (el) => { el.fire("mousedown", 5, 5); el.fire("mouseup", 5, 5); },
    requests: ["700,0,21,21,1,1/", "700,0,21,21,0/"] },
  { name: "a touch on an RF display is sent once", type: "RF", width: 21, height: 21,
    data: [...repeat(21, [0]), ...repeat(21, [8, 14])],
    act: (el) => el.fire("touchstart", 5, 5),
    scrolling: { block: false, touch_block: true },
    requests: ["700,0,21,21,1,1/", "700,0,21,21,0/"] },
  { name: "a drag to the left on a waveform zooms out by one step a pixel", type: "WAVE", width: 20, height: 4,
    data: [0, 0, 0, 2048, ...repeat(20, [0, 0, 0, 0, 0, 0, 0, 4])],
    act: (el) => { el.fire("mousedown", 10, 1); el.fire("mousemove", 4.5, 1); el.fire("mousemove", 3, 2); },
    scrolling: { block: true, touch_block: false },
    requests: ["700,0,20,4,1,32775/", "700,0,20,4,0/"] },
  { name: "moves without a press do not zoom", type: "WAVE", width: 20, height: 4,
    data: [0, 0, 0, 2048, ...repeat(20, [0, 0, 0, 0, 0, 0, 0, 4])],
    act: (el) => { el.fire("mousedown", 10, 1); el.fire("mouseup", 10, 1); el.fire("mousemove", 2, 1); },
    scrolling: { block: false, touch_block: false },
    requests: ["700,0,20,4,1/"] },
  { name: "a drag over an equaliser sets the points between, each sent twice", type: "PEQ", width: 5, height: 11,
    data: [10, 0, 0, 5, ...repeat(5, [dB(0)]), 0, 0],
    act: (el) => { el.fire("mousedown", 1, 0); el.fire("mousemove", 3, 10); },
    requests: ["700,0,5,11,1,1,1,37888,2,32768,3,27648/", "700,0,5,11,0,1,1,37888,2,32768,3,27648/",
               "700,0,5,11,0/"] },
  { name: "a press on the equaliser's percentage scale", type: "PEQ", width: 5, height: 11,
    data: [50, 1, 0, 5, ...repeat(5, [dB(0)]), 0, 0],
    act: (el) => el.fire("touchstart", 4, 8),
    requests: ["700,0,5,11,1,1,4,37888/", "700,0,5,11,0,1,4,37888/", "700,0,5,11,0/"] },
];

test("presses and drags on displays become the fields of the next requests", () => {
  for (const k of inputCases) {
    const { c } = loadEngine();
    declare(c, 700, k.type);
    const el = fakeCanvas(700, k.width, k.height);
    c.korvel_build_request([el]);
    c.korvel_read_reply(new Uint16Array(record(c, k.type, 700, [k.width, k.height, 1, 1, ...k.data])));
    k.act(el);
    if (k.scrolling) assert.deepStrictEqual({ ...c.SCROLLING, x: 0, y: 0 }, { ...k.scrolling, x: 0, y: 0 }, k.name);
    for (const expected of k.requests) assert.strictEqual(c.korvel_build_request([el]), "/update-1/" + expected, k.name);
  }
});

test("the drawn equaliser curve shows at once and outlives a stale reply", () => {
  const { c } = loadEngine();
  declare(c, 700, "PEQ");
  const el = fakeCanvas(700, 5, 11);
  const flat = record(c, "PEQ", 700, [5, 11, 1, 1, 10, 0, 0, 5, ...repeat(5, [dB(0)]), 0, 0]);
  c.korvel_build_request([el]);
  c.korvel_read_reply(new Uint16Array(flat));
  const GRID = [63, 63, 63];  // the 100 Hz line
  assert.deepStrictEqual(el.pixel(1, 0), GRID);
  el.fire("mousedown", 1, 0);
  assert.deepStrictEqual(el.pixel(1, 0), Y255);
  c.korvel_build_request([el]);
  c.korvel_read_reply(new Uint16Array(flat));  // answers a request sent before the press
  assert.deepStrictEqual(el.pixel(1, 0), Y255);
  c.korvel_build_request([el]);
  c.korvel_read_reply(new Uint16Array(flat));  // the server did not take it: the curve returns
  assert.deepStrictEqual(el.pixel(1, 0), GRID);
});

test("a waveform scrolls its picture unfaded; with the afterglow flag the old picture fades", () => {
  const first = cases.find((k) => k.type === "WAVE");
  const empty = [0, 0, 0, 0, 0, 0, 0, 10];
  const next = [
    { name: "scroll by one, column 3 redrawn", data: [0, 1, 3, 2048, ...empty],
      pixels: [[0, 1, R90], [0, 4, Y255], [1, 4, BLACK], [3, 4, BLACK]] },
    { name: "afterglow", data: [1, 0, 0, 2048, ...repeat(4, empty)],
      pixels: [[0, 4, [191, 162, 19]], [1, 1, [67, 8, 8]], [0, 0, BLACK]] },
  ];
  for (const k of next) {
    const engine = loadEngine();
    const el = paint(engine, "WAVE", 4, 10, 1, first.data);
    engine.c.korvel_read_reply(new Uint16Array(record(engine.c, "WAVE", 700, [4, 10, 1, 1, ...k.data])));
    assert.strictEqual(el.puts.length, 2, k.name);
    for (const [x, y, rgb] of k.pixels) assert.deepStrictEqual(el.pixel(x, y), rgb, k.name + " at " + x + "," + y);
  }
});

test("a first waveform or MPX record without a picture leaves an opaque background", () => {
  for (const type of ["WAVE", "MPX"]) {
    const el = paint(loadEngine(), type, 3, 4, 1, []);
    assert.deepStrictEqual(Array.from(el.puts[0].data.slice(0, 4)), [0, 0, 0, 255], type);
  }
});
