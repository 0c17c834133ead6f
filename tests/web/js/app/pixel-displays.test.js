// The canvas displays of the web application: their records read to the end
// and painted, short and overlong records skipped, and the pointer input they
// send.
"use strict";
const test = require("node:test");
const assert = require("node:assert");
const fs = require("node:fs");
const path = require("node:path");
const vm = require("node:vm");

const assets = process.env.TESSARYN_WEB_ASSETS;

// The engine and the display painters in a fresh window with a canvas fake
// that keeps the pixels put onto it.
function loadDisplays() {
  const errors = [];
  const context = vm.createContext({
    window: { location: { pathname: "/" }, devicePixelRatio: 1, requestAnimationFrame() {} },
    console: { error: (t) => errors.push(t), log() {}, info() {} },
    escape, unescape,
  });
  for (const file of ["common/widget-library.js", "modern/js/update-engine.js", "modern/js/canvas-displays.js",
                      "modern/js/pixel-displays.js"]) {
    const name = path.join(assets, file);
    vm.runInContext(fs.readFileSync(name, "utf8"), context, { filename: name });
  }
  vm.runInContext(`var GUI_INDEX = "7";
    function fakeCanvas() {
      var ctx = { puts: 0,
        createImageData: function (w, h) { return { width: w, height: h, data: new Uint8ClampedArray(4 * w * h) }; },
        putImageData: function () { this.puts++; }, fills: 0, fillRect: function () { this.fills++; },
        strokes: 0, stroke: function () { this.strokes++; }, draws: 0, drawImage: function () { this.draws++; },
        beginPath: function () {}, moveTo: function () {}, lineTo: function () {}, save: function () {},
        restore: function () {} };
      return { canvas: { width: 0, height: 0, getContext: function () { return ctx; } }, ctx: ctx };
    }
    var document = { createElement: function () { return fakeCanvas().canvas; } };
    function showDisplay(id, type) {
      AddWidget(id, true, true, ["Display"], [""], false, true);
      WIDGET[id].type = WIDGETTYPE[type];
      var index = bvxAttachView(WIDGET[id]);
      var view = WIDGET[id].view[index], fake = fakeCanvas();
      view.canvas = fake.canvas; view.ctx = fake.ctx; view.viewing = true;
      resizeCanvas(view, null, 100, 100, 2048);
      SetActiveWidget(WIDGET[id], true);
      return view;
    }
    AddBool(457, true, true, ["Tilt"], ["Off"], true, 0, 0, false);`, context);
  const run = (code) => vm.runInContext(code, context);
  return { context, run, errors };
}

function record(type, id, payload, view = 0) {
  return [type, payload.length + 1, id, view, ...payload, 9999];
}

function pixel(view, x, y) {
  const i = 4 * (y * view.imgData.width + x);
  return [...view.imgData.data.slice(i, i + 3)];
}

const BACKGROUND = [33, 37, 39];
const repeat = (n, word) => new Array(n).fill(word);
const level = (dB) => 32768 + 512 * dB;
const signedRow = (offset) => (offset + 65536) & 0xffff;

// Payloads after width, height, enabled and flags.
const CASES = [
  {
    type: "SPECTRUM", code: 21, width: 3, height: 4,
    payload: [3, 0x1020, 0x40ff, 0, 0x8000, 2, 0x0102, 0x0300],
    pixels: [[0, 0, [32, 16, 64]], [0, 1, [64, 32, 128]], [0, 2, [128, 64, 255]], [0, 3, [255, 255, 255]],
             [1, 0, [255, 128, 255]], [1, 1, [0, 0, 0]], [2, 2, [6, 3, 12]], [2, 3, [0, 0, 0]]],
  },
  {
    // Grid lines fall on even columns and rows; column 5's white trace jumps from row 17 to 11.
    type: "RF", code: 3, width: 21, height: 21,
    payload: [0, 0, 0, 10, ...repeat(17, 0),
              ...[].concat(...Array.from({ length: 21 }, (_, x) => [x === 5 ? 10 : 16, 18]))],
    pixels: [[3, 5, [135, 155, 172]], [3, 13, BACKGROUND], [3, 17, [255, 255, 255]], [3, 19, [255, 255, 0]],
             [5, 13, [255, 255, 255]], [5, 15, [255, 255, 255]], [4, 13, [67, 69, 70]]],
  },
  {
    // +-12 dB over 9 rows; curve points at columns 0, 5, 10; decade lines at columns 0, 3, 6, 9.
    type: "PEQ", code: 4, width: 11, height: 9,
    payload: [12, 0, 2, level(12), level(0), 3, level(0), level(6), level(-12), 2, level(-6), level(-6), 0],
    pixels: [[5, 2, [63, 191, 237]], [10, 8, [63, 191, 237]], [1, 6, [135, 155, 172]], [2, 1, [40, 80, 100]],
             [3, 7, [63, 63, 63]], [10, 4, [100, 100, 100]]],
  },
  {
    // 49 rows: level step s lies on row 48 - s. Band 1's curve is switched off.
    type: "MBBANDS", code: 19, width: 8, height: 49,
    payload: [1, 2, 1, ...repeat(8, 10), 0, ...repeat(8, 20), 12, 0, 30, 40],
    pixels: [[1, 40, [135, 155, 172]], [1, 18, [238, 108, 77]], [5, 10, [63, 191, 237]], [5, 20, BACKGROUND],
             [5, 8, [238, 108, 77]]],
  },
  {
    // Middle line at row 64, grid rows 0 and 32; column 1 is lost.
    type: "TESSARYNRECEIVER", code: 24, width: 4, height: 96,
    payload: [signedRow(-20), 10, 32768, 3, 32768, 32768, 32768, 0x8000,
              32768, 32768, 32768, 0, 32768, 32768, 5, 0],
    pixels: [[0, 40, [255, 255, 255]], [0, 44, [31, 31, 31]], [0, 49, [255, 255, 255]], [0, 74, [0, 255, 0]],
             [0, 91, [0, 127, 255]], [0, 89, [31, 31, 31]], [1, 10, [127, 0, 0]], [1, 64, [127, 127, 127]],
             [2, 10, [31, 31, 31]], [2, 32, [63, 63, 63]], [3, 69, [255, 255, 0]]],
  },
];

test("pixel displays: records read to their end, painted, short ones skipped", () => {
  const e = loadDisplays();
  CASES.forEach((c, k) => {
    const id = 300 + k;
    const view = e.run(`showDisplay(${id}, "${c.type}")`);
    const words = Uint16Array.from([c.width, c.height, 1, 3, ...c.payload]);
    const p = e.run("(function (w) { return new BvxPayload(w, 0, w.length); })")(words);
    e.run("readCanvasRecord")(e.context.WIDGET[id], 0, c.type, p);
    assert.strictEqual(p.pos, p.end, c.type);
    assert.deepStrictEqual(e.errors, [], c.type);
    assert.strictEqual(view.ctx.puts, 1, c.type);
    for (const [x, y, rgb] of c.pixels) assert.deepStrictEqual(pixel(view, x, y), rgb, `${c.type} at ${x},${y}`);

    // One word short: logged and nothing painted; the record after it is read.
    const before = Uint8Array.from(view.imgData.data);
    e.run("WIDGET[457].value = 0");
    e.run("parseReply")(Uint16Array.from([...record(c.code, id, [...words].slice(0, -1)), ...record(11, 457, [0, 0, 1, 1, 1])]));
    assert.strictEqual(e.errors.length, 1, c.type);
    assert.match(e.errors[0], new RegExp(`Malformed update record: type ${c.code}, id ${id}`));
    assert.strictEqual(view.ctx.puts, 1, c.type);
    assert.deepStrictEqual(Uint8Array.from(view.imgData.data), before, c.type);
    assert.strictEqual(e.context.WIDGET[457].value, 1, c.type);
    // One word too many is as malformed.
    e.run("parseReply")(Uint16Array.from(record(c.code, id, [...words, 0])));
    assert.strictEqual(e.errors.length, 2, c.type);
    e.errors.length = 0;

    // A display that is not enabled is grey.
    e.run("parseReply")(Uint16Array.from(record(c.code, id, [c.width, c.height, 0, 1])));
    assert.deepStrictEqual(pixel(view, c.width - 1, c.height - 1), [45, 51, 56], c.type);
    assert.deepStrictEqual(e.errors, [], c.type);
  });
});

test("a short record leaves a display as it was, also when it brings a new size", () => {
  const e = loadDisplays();
  // Payloads after the four common words that fall one word short of a 4 x 3 display.
  const SHORT = {
    WAVE: { code: 1, payload: [0, 0, 0, 512, ...repeat(4 * 8 - 1, 1)] },
    MPX: { code: 2, payload: repeat(4 * 6 - 1, 1) },
    SPECTRUM: { code: 21, payload: [0, 0, 0, 0, 0, 0, 0] },
    RF: { code: 3, payload: repeat(3 * 4 - 1, 0) },
    PEQ: { code: 4, payload: [12, 0, 0, 2, level(0)] },
    MBBANDS: { code: 19, payload: [1, 1, 1, 0, 0, 0] },
    TESSARYNRECEIVER: { code: 24, payload: repeat(4 * 4 - 1, 32768) },
  };
  Object.entries(SHORT).forEach(([type, c], k) => {
    const id = 400 + k;
    const view = e.run(`showDisplay(${id}, "${type}")`);
    // The canvas as an earlier record left it, and a window resize since (a new view size).
    view.canvas.width = 7; view.canvas.height = 5;
    const image = view.imgData;
    e.run(`resizeCanvas(WIDGET[${id}].view[0], null, 4, 3, 2048)`);
    e.run("parseReply")(Uint16Array.from(record(c.code, id, [4, 3, 1, 3, ...c.payload])));
    assert.strictEqual(e.errors.length, 1, type);
    assert.match(e.errors[0], new RegExp(`Malformed update record: type ${c.code}, id ${id}`));
    assert.deepStrictEqual([view.canvas.width, view.canvas.height], [7, 5], type + ": canvas resized");
    assert.strictEqual(view.imgData, image, type);
    assert.deepStrictEqual([view.ctx.puts, view.ctx.fills], [0, 0], type + ": drawn on");
    assert.ok(view.is_new, type);
    e.errors.length = 0;
  });
  // Whole, the pixel-buffer record resizes and paints.
  const view = e.run("WIDGET[402].view[0]");
  e.run("parseReply")(Uint16Array.from(record(21, 402, [4, 3, 1, 3, 0, 0x4000, 0, 0x4000, 0, 0x4000, 0, 0x4000])));
  assert.deepStrictEqual(e.errors, []);
  assert.deepStrictEqual([view.canvas.width, view.canvas.height, view.ctx.puts], [4, 3, 1]);
});

test("pointer input: the drawn curve, its reset and an RF click in the next requests", () => {
  const e = loadDisplays();
  const view = e.run('showDisplay(200, "PEQ")');
  const w = e.context.WIDGET[200];
  // Five points at 0 dB on a +-12 dB scale; the canvas shows 100 x 100 CSS pixels.
  const reply = (levels) => e.run("parseReply")(Uint16Array.from(
    record(4, 200, [100, 100, 1, 3, 12, 0, 0, levels.length, ...levels.map(level), 0, 0])));
  reply([0, 0, 0, 0, 0]);
  assert.strictEqual(e.run("buildRequestText()"), "/update7/200,0,100,100,1/");

  // A drag from (25, 50) to (75, 0) sets points 1 to 3 on the line from 0 to +12 dB.
  e.run("canvasMouseDown")(w, view);
  e.run("canvasMouseMove")(w, view, 25, 50);
  e.run("canvasMouseMove")(w, view, 75, 0);
  assert.deepStrictEqual([...w.points], [0, 0, 6, 12, 0]);
  const drawn = "/update7/200,0,100,100,0,1,1,32768,2,35840,3,38912/";
  assert.strictEqual(e.run("buildRequestText()"), drawn);
  // The first reply still carries the old curve: the drawing stays and goes out again.
  reply([0, 0, 0, 0, 0]);
  assert.deepStrictEqual([...w.points], [0, 0, 6, 12, 0]);
  assert.strictEqual(e.run("buildRequestText()"), drawn);
  // After the second reply the points are clean and follow the server.
  reply([0, 0, 1, 0, 0]);
  assert.deepStrictEqual([...w.dirty_points], [0, 0, 0, 0, 0]);
  assert.deepStrictEqual([...w.points], [0, 0, 1, 0, 0]);
  assert.strictEqual(e.run("buildRequestText()"), "/update7/200,0,100,100,0/");

  // A new press starts a new stroke; a pending reset goes out in place of the drawing, once.
  e.run("canvasMouseDown")(w, view);
  e.run("canvasMouseMove")(w, view, 0, 100);
  assert.strictEqual(e.run("buildRequestText()"), "/update7/200,0,100,100,0,1,0,26624/");
  e.run("ResetCanvas")(w, "flat");
  assert.strictEqual(e.run("buildRequestText()"), "/update7/200,0,100,100,1,3/");
  assert.strictEqual(e.run("buildRequestText()"), "/update7/200,0,100,100,0/");

  // A click on an RF display goes out once, with its first view only.
  e.run('showDisplay(201, "RF"); bvxAttachView(WIDGET[201]); buildRequestText()');
  e.run("canvasMouseDown(WIDGET[201], WIDGET[201].view[0])");
  assert.strictEqual(e.run("buildRequestText()"), "/update7/200,0,100,100,0/201,0,100,100,0,1/201,1,0,0,1/");
  assert.strictEqual(e.run("buildRequestText()"), "/update7/200,0,100,100,0/201,0,100,100,0/201,1,0,0,1/");
});

test("a WAVE or MPX record with words beyond its columns is logged and paints nothing; a whole one paints", () => {
  const e = loadDisplays();
  // Whole payloads after the four common words of a 4 x 3 display.
  const WHOLE = {
    WAVE: { code: 1, payload: [0, 0, 0, 512, ...repeat(4 * 8, 1)] },
    MPX: { code: 2, payload: repeat(4 * 6, 1) },
  };
  Object.entries(WHOLE).forEach(([type, c], k) => {
    const id = 500 + k;
    const view = e.run(`showDisplay(${id}, "${type}")`);
    view.canvas.width = 7; view.canvas.height = 5;
    e.run(`resizeCanvas(WIDGET[${id}].view[0], null, 4, 3, 2048)`);
    for (const extra of [[0], [1, 1, 1, 1, 1, 1]]) {
      e.run("WIDGET[457].value = 0");
      e.run("parseReply")(Uint16Array.from([...record(c.code, id, [4, 3, 1, 3, ...c.payload, ...extra]),
                                            ...record(11, 457, [0, 0, 1, 1, 1])]));
      assert.strictEqual(e.errors.length, 1, type);
      assert.match(e.errors[0], new RegExp(`Malformed update record: type ${c.code}, id ${id}`));
      assert.deepStrictEqual([view.canvas.width, view.canvas.height], [7, 5], type + ": canvas resized");
      assert.deepStrictEqual([view.ctx.fills, view.ctx.strokes, view.ctx.draws], [0, 0, 0], type + ": drawn on");
      assert.strictEqual(e.context.WIDGET[457].value, 1, type + ": the next record");
      e.errors.length = 0;
    }
    e.run("parseReply")(Uint16Array.from(record(c.code, id, [4, 3, 1, 3, ...c.payload])));
    assert.deepStrictEqual(e.errors, [], type);
    assert.deepStrictEqual([view.canvas.width, view.canvas.height], [4, 3], type);
    assert.ok(view.ctx.strokes > 0, type + ": painted");
  });
});
