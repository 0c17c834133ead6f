// The update engine: keeps one "/update" request in flight, sends the pending
// changes and the widgets on screen, and writes every reply into WIDGET.
//
// The same text runs twice on a page (in the loader and in the application
// script). Only `var` and function declarations stand at top level, and all
// state lives in the one object window.bvxEngine, which the second run keeps,
// so the loader's unload handler and the application's loop share one socket.

var bvxEngineRoot = (typeof window === "object" && window) ? window : this;

function determineUrlInstancePrefix() {
  var path = (bvxEngineRoot.location && bvxEngineRoot.location.pathname) || "/";
  var match = /^\/instance(\d+)(\/|$)/.exec(path);
  return match ? "/instance" + match[1] + "/" : "/";
}

var bvxEngine = bvxEngineRoot.bvxEngine || (bvxEngineRoot.bvxEngine = {
  subscriptions: new Map(),   // widget id -> number of mounted components showing it
  triggers: new Set(),        // ids to trigger once
  requestCounter: 1,          // shared by triggers and button presses
  replyBuffer: null,          // { view: DataView, offset, length } of the last reply not yet parsed
  socket: null,
  replyTimer: null,
  probeTimer: null,
  started: false,
  onToast: null,              // set by the application: function (message)
});

var bvxConnectionStatus = bvxEngineRoot.bvxConnectionStatus || (bvxEngineRoot.bvxConnectionStatus = {
  errorStatus: -1,
  text: "",
  retrying: false,
  retryIn: -1,
  usingWebsocket: true,
  websocketOpen: false,
  errorCount: 0,
  requestInProgress: false,
  requestStepCount: 0,
  lastUrl: "",
  xhrUrlPrefix: determineUrlInstancePrefix(),
});

// A reply to a WebSocket request that has not come within this time counts as
// lost: the server drops a message it cannot serve within its own lock wait.
var BVX_REPLY_TIMEOUT_MS = 6000;
var BVX_CANVAS_TYPES = ["WAVE", "MPX", "MBBANDS", "PEQ", "RF", "SPECTRUM", "TESSARYNRECEIVER"];

// Writes a field so that the page's reactive bindings see it.
function bvxSet(object, key, value) {
  var vue = bvxEngineRoot.Vue;
  if (vue && typeof vue.set === "function") vue.set(object, key, value);
  else object[key] = value;
}

function bvxTypeName(widget) {
  if (!widget || typeof WIDGETTYPE === "undefined") return "unknown";
  for (var name in WIDGETTYPE) if (WIDGETTYPE[name] === widget.type) return name;
  return "unknown";
}

function bvxIsCanvas(widget) {
  return BVX_CANVAS_TYPES.indexOf(bvxTypeName(widget)) >= 0;
}

// ---- Operations called by the page components ----

function AddTrigger(id) { bvxEngine.triggers.add(Number(id)); }

function SetActiveWidget(widget, on) {
  if (!widget || widget.type === "unknown") return;
  widget.forced = true;
  var id = Number(widget.id);
  var count = bvxEngine.subscriptions.get(id) || 0;
  if (on) bvxEngine.subscriptions.set(id, count + 1);
  else if (count - 1 < 1) bvxEngine.subscriptions.delete(id);
  else bvxEngine.subscriptions.set(id, count - 1);
}

function SetBoolean(widget, v) { widget.dirty_value = v; bvxSet(widget, "value", v); widget.dirty = 2; }
function SetString(widget, v) { widget.dirty_value = v; bvxSet(widget, "value", v); widget.dirty = 2; }
function SetEnum(widget, v) { widget.dirty_value = v; bvxSet(widget, "value", v); widget.dirty = 2; }
function DragSlider(widget, position, stepMode) {
  widget.dirty_position = position; widget.stepMode = stepMode; widget.dirty = 1;
}
function StepSlider(widget, steps, stepMode) {
  widget.dirty_steps = steps; widget.stepMode = stepMode; widget.dirty = 2;
}
function SetSliderString(widget, text) { widget.dirty_text = text; widget.dirty_t = 2; }
function SetButton(widget) { widget.forced = true; widget.dirty = 1; }
function SetZoom(widget, value, viewIndex) {
  var view = widget.view && widget.view[viewIndex];
  if (!view) return;
  view.dirty = 1; view.dirty_value = value; view.forced = true;
}
function ResetCanvas(widget, what) { widget.reset = what === "undo" ? 2 : 3; widget.forced = true; }
function ClearError(widget, i) { if (widget.errors && widget.errors[i]) widget.errors[i].dirty = 1; }
function RemoveListItem(widget, i) { widget.list_index = i; widget.dirty = 1; }
function ActivateListItem(widget, i) { widget.list_index = i; widget.dirty = 2; }
function SaveCurrentPreset(id) { if (WIDGET[id]) WIDGET[id].dirty_preset = true; }
function SaveCurrentPresetAsNew(id) { if (WIDGET[id]) WIDGET[id].save_as_new = true; }
function LoadPreset(id, index, what) {
  var w = WIDGET[id]; if (!w) return;
  w.dirty_value = index; bvxSet(w, "value", index); w.dirty_what = what; w.dirty = 1;
}
function DeletePreset(id, index, filename) {
  var w = WIDGET[id]; if (!w) return;
  w.dirty_value = index; bvxSet(w, "value", index); w.dirty_filename = filename; w.dirty = 102;
}

// ---- Request text ----

function bvxUtf8Codes(text) {
  var bytes = unescape(encodeURIComponent(String(text)));
  var codes = [];
  for (var i = 0; i < bytes.length; i++) codes.push(bytes.charCodeAt(i));
  return codes;
}

function bvxFloatBits(x) {
  var view = new DataView(new ArrayBuffer(4));
  view.setFloat32(0, x, true);
  return view.getUint32(0, true);
}

function bvxToast(message) {
  if (typeof bvxEngine.onToast === "function") bvxEngine.onToast(message);
}

// The text a STRING, HEX or DEC widget sends: the password entry as its hash,
// everything else as typed. null: nothing may be sent.
function bvxOutgoingText(widget) {
  var text = widget.value === undefined || widget.value === null ? "" : String(widget.value);
  if (widget.is_password && isHashedPasswordId(widget.id)) {
    var hash = passwordHash(text);
    if (hash === null) {
      bvxToast("The password may only contain Latin-1 characters.");
      return null;
    }
    return hash;
  }
  return text;
}

function bvxTypeFields(widget, type) {
  var fields = [];
  switch (type) {
    case "SLIDER":
      if (widget.dirty === 1) fields.push(1, bvxFloatBits(widget.dirty_position), widget.stepMode | 0);
      else if (widget.dirty === 2) fields.push(2, bvxFloatBits(widget.dirty_steps), widget.stepMode | 0);
      else if (widget.dirty_t > 0) {
        fields.push(3);
        Array.prototype.push.apply(fields, bvxUtf8Codes(widget.dirty_text));
        widget.dirty_t--;
      }
      break;
    case "BOOL_CHECK": case "BOOL_SWITCH": case "BOOL_STATUS":
      if (widget.dirty) fields.push(widget.dirty_value ? 1 : 0);
      break;
    case "HEX": case "DEC": case "STRING":
      if (widget.dirty) {
        var text = bvxOutgoingText(widget);
        if (text === null) { widget.dirty = 0; break; }
        fields.push(0);
        Array.prototype.push.apply(fields, bvxUtf8Codes(text));
      }
      break;
    case "ENUM": case "ENUMACTION2":
      if (widget.dirty) {
        var v = (Number(widget.dirty_value) >>> 0);
        fields.push(v & 0xffff, v >>> 16);
      }
      break;
    case "ENUMACTION2A":
      if (widget.save_as_new) { widget.save_as_new = false; fields.push(2); }
      else if (widget.dirty_preset) { widget.dirty_preset = false; fields.push(3); }
      else if (widget.dirty === 1) { widget.dirty = 0; fields.push(1, widget.dirty_value, widget.dirty_what); }
      else if (widget.dirty === 102) {
        widget.dirty = 0;
        var name = bvxUtf8Codes(widget.dirty_filename || "");
        widget.dirty_filename = "";
        fields.push(99, widget.dirty_value, name.length);
        Array.prototype.push.apply(fields, name);
      }
      break;
    case "BUTTON":
      if (widget.dirty > 0) { fields.push(bvxEngine.requestCounter++); widget.dirty--; }
      break;
    case "RF":
      if (widget.dirty > 0) { fields.push(1); widget.dirty--; }
      break;
    case "PEQ":
      fields = bvxPeqFields(widget);
      break;
    case "KORVELBRISELERROR":
      (widget.errors || []).forEach(function (entry, i) {
        if (entry && entry.dirty > 0) { fields.push(entry.id >= 0 ? entry.id : i); entry.dirty = 0; }
      });
      break;
    case "LISTMANAGER":
      if (widget.dirty) {
        var index = Number(widget.list_index) >>> 0;
        fields.push(widget.dirty, index & 0xffff, index >>> 16);
        widget.dirty = 0;
      }
      break;
    default:
      break;
  }
  return fields;
}

// The request fields of an equaliser curve: a pending reset code, else 1 and
// index, level word for every point the user drew that is still pending.
function bvxPeqFields(widget) {
  if (widget.reset > 0) {
    var code = widget.reset;
    widget.reset = 0;
    if (widget.dirty_points) widget.dirty_points.fill(0);
    return [code];
  }
  var fields = [];
  var dirty = widget.dirty_points || [];
  for (var i = 0; i < dirty.length; i++) {
    if (dirty[i] > 0) fields.push(i, Math.max(0, Math.min(65535, Math.round(32768 + 512 * widget.points[i]))));
  }
  return fields.length > 0 ? [1].concat(fields) : [];
}

function buildRequestText() {
  var records = [];
  bvxEngine.triggers.forEach(function (id) { records.push([id, 0, 0, 0, 0, bvxEngine.requestCounter++]); });
  bvxEngine.triggers.clear();
  var ratio = bvxEngineRoot.devicePixelRatio || 1;
  bvxEngine.subscriptions.forEach(function (count, id) {
    var widget = typeof WIDGET !== "undefined" ? WIDGET[id] : undefined;
    if (!widget) {
      console.error("Subscribed widget " + id + " does not exist");
      return;
    }
    var type = bvxTypeName(widget);
    var live = (widget.view || []).filter(function (v) { return v && !v.destroyed; });
    if (bvxIsCanvas(widget) && live.length > 0) {
      // Fields of the widget itself (an RF click, the drawn curve) go out once,
      // with its first view.
      var shared = bvxTypeFields(widget, type);
      widget.view.forEach(function (view, index) {
        if (!view || view.destroyed) return;
        var w = view.viewing ? Math.floor(view.browserWidth * ratio) : 0;
        var h = view.viewing ? Math.floor(view.browserHeight * ratio) : 0;
        var record = [id, index, w, h, (view.forced || widget.forced) ? 1 : 0];
        if (type === "WAVE" && view.dirty) {
          var zoom = view.dirty_value + 32768;
          if (zoom >= 0 && zoom <= 65535) record.push(zoom);
          view.dirty = 0; view.dirty_value = 0;
        }
        if (view.viewing) view.forced = false;
        records.push(record.concat(shared));
        shared = [];
      });
    } else {
      var forced = bvxIsCanvas(widget) ? 1 : (widget.forced ? 1 : 0);
      records.push([id, 0, 0, 0, forced].concat(bvxTypeFields(widget, type)));
    }
    widget.forced = false;
  });
  var text = bvxConnectionStatus.xhrUrlPrefix + "update" + GUI_INDEX + "/";
  records.forEach(function (r) { text += r.join(",") + "/"; });
  return text;
}

// ---- Reply parsing ----

// Texts are bytes two to a word, the first byte in the high half; a zero low
// byte at the end is padding; the byte 181 stands for the letter mu.
function bvxDecodeText(words) {
  var bytes = [];
  for (var i = 0; i < words.length; i++) { bytes.push(words[i] >> 8, words[i] & 0xff); }
  while (bytes.length > 0 && bytes[bytes.length - 1] === 0) bytes.pop();
  var out = [];
  for (var j = 0; j < bytes.length; j++) {
    if (bytes[j] === 181 && (j === 0 || bytes[j - 1] !== 0xc2)) out.push(0xce, 0xbc);
    else out.push(bytes[j]);
  }
  var raw = "";
  for (var k = 0; k < out.length; k++) raw += String.fromCharCode(out[k]);
  try { return decodeURIComponent(escape(raw)); } catch (e) { return raw; }
}

// Reads words of one record's payload, never past its end.
function BvxPayload(words, start, end) { this.words = words; this.pos = start; this.end = end; }
BvxPayload.prototype.left = function () { return this.end - this.pos; };
BvxPayload.prototype.word = function () {
  if (this.pos >= this.end) throw new RangeError("payload ended");
  return this.words[this.pos++];
};
BvxPayload.prototype.long = function () { var lo = this.word(); return (lo | (this.word() << 16)) >>> 0; };
BvxPayload.prototype.sizedText = function () {
  var length = this.word();
  var count = Math.ceil(length / 2);
  if (count > this.left()) throw new RangeError("text runs past the record");
  var text = bvxDecodeText(this.words.subarray(this.pos, this.pos + count));
  this.pos += count;
  return text;
};
BvxPayload.prototype.rest = function () {
  var text = bvxDecodeText(this.words.subarray(this.pos, this.end));
  this.pos = this.end;
  return text;
};

function bvxStateWords(widget, p) {
  bvxSet(widget, "enabled", p.word());
  var flags = p.word();
  bvxSet(widget, "active", (flags & 1) !== 0);
  bvxSet(widget, "editable", (flags & 2) !== 0);
}

// The two words a non-canvas record repeats from its request (width and height).
function bvxSkipSize(p) { p.word(); p.word(); }

function bvxCountDown(widget) { if (widget.dirty > 0) widget.dirty--; }

function bvxSetValueText(widget, text) {
  if (!widget.text) bvxSet(widget, "text", { label: [""], value: [""] });
  if (!widget.text.value) bvxSet(widget.text, "value", [""]);
  bvxSet(widget.text.value, 0, text);
}

var bvxReaders = {
  SLIDER: function (w, p) {
    bvxSkipSize(p); bvxStateWords(w, p);
    var count = p.long(), current = p.long(), preset = p.long();
    var valueText = p.sizedText(), numberText = p.sizedText();
    bvxCountDown(w);
    bvxSetValueText(w, valueText);
    bvxSet(w.text, "value_number", numberText);
    if (!(w.dirty > 0) && count > 0) {
      bvxSet(w, "value", current / count);
      bvxSet(w, "preset_default_value", preset / count);
    }
    bvxSet(w, "number_slider_pos", count);
    bvxSet(w, "current_slider_pos", current);
  },
  BOOL: function (w, p) {
    bvxSkipSize(p); bvxStateWords(w, p);
    var value = p.word();
    bvxCountDown(w);
    if (!(w.dirty > 0)) bvxSet(w, "value", value !== 0 ? 1 : 0);
  },
  TEXT: function (w, p, type) {
    bvxSkipSize(p); bvxStateWords(w, p);
    var text = p.rest();
    if (w.is_new) { w.is_new = false; w.forced = true; w.dirty = 0; }
    bvxCountDown(w);
    if (w.dirty > 0) return;
    if (w.is_password) {
      // A typed secret is never echoed: only an empty entry clears the field.
      if (text === "") bvxSet(w, "value", "");
      return;
    }
    bvxSet(w, "value", type === "LISTMANAGER" ? Number(text) : text);
  },
  ENUM: function (w, p) {
    bvxStateWords(w, p);
    var value = p.long() | 0;
    if (w.is_new) { w.is_new = false; w.forced = true; w.dirty = 0; w.dirty_value = -1; }
    bvxCountDown(w);
    bvxSet(w, "value", w.dirty > 0 ? w.dirty_value : value);
  },
  STATE: function (w, p) { bvxStateWords(w, p); },
  KORVELBRISELERROR: function (w, p) {
    bvxSkipSize(p); bvxStateWords(w, p);
    if (!w.errors) bvxSet(w, "errors", []);
    while (p.left() >= 2) {
      var index = p.word(), count = p.word();
      var text = count > 0 ? p.sizedText() : "";
      bvxSet(w.errors, index, { text: text, id: index, count: count, dirty: 0 });
    }
  },
  DISPLAYONE: function (w, p) {
    bvxSkipSize(p); bvxStateWords(w, p);
    bvxSet(w, "dbs", p.word()); bvxSet(w, "align_right", p.word() !== 0);
    var level = function () { var x = p.word() / 16384; return x > 2 ? -1 : x; };
    var value = { main: level(), extra: level(), overlay: level(), median: level(), color_scheme: p.word() };
    var length = p.word();
    if (length > p.left()) throw new RangeError("text runs past the record");
    value.error = bvxDecodeText(p.words.subarray(p.pos, p.pos + length)); p.pos += length;
    bvxSet(w, "value", value);
  },
  DISPLAYTWO: function (w, p) {
    bvxSkipSize(p); bvxStateWords(w, p);
    bvxSet(w, "dbs", p.word()); bvxSet(w, "align_right", p.word() !== 0);
    var level = function () { var x = p.word() / 16384; return x > 2 ? -1 : x; };
    var main = [level(), level()], extra = [level(), level()], overlay = [level(), level()], median = [level(), level()];
    var gate = p.word() !== 0;
    var scheme = [p.word() !== 0, p.word() !== 0];
    var channels = [0, 1].map(function (c) {
      return { main: main[c], extra: extra[c], overlay: gate ? -1 : overlay[c], median: median[c],
               gate: gate ? overlay[c] : -1, color_scheme: scheme[c] };
    });
    var average = {};
    ["main", "extra", "overlay", "median", "gate"].forEach(function (k) { average[k] = (channels[0][k] + channels[1][k]) / 2; });
    average.color_scheme = scheme[0];
    if (w.color === 27) {
      bvxSet(w, "origin", 0.5);
      channels.concat([average]).forEach(function (c) {
        c.main = (c.main >= 0.5 ? c.main : c.extra) - 0.5; c.extra = -1;
      });
    }
    bvxSet(w, "value", channels);
    bvxSet(w, "value_average", average);
  },
};

var bvxReaderByType = {
  SLIDER: "SLIDER", BOOL_CHECK: "BOOL", BOOL_SWITCH: "BOOL", BOOL_STATUS: "BOOL",
  STRING: "TEXT", HEX: "TEXT", DEC: "TEXT", LISTMANAGER: "TEXT",
  ENUM: "ENUM", ENUMACTION2: "ENUM", BUTTON: "STATE", HEADER: "STATE", DISPLAYDBS: "STATE",
  KORVELBRISELERROR: "KORVELBRISELERROR", DISPLAYONE: "DISPLAYONE", DISPLAYTWO: "DISPLAYTWO",
};

function bvxWordsAround(words, at) {
  return Array.prototype.slice.call(words, Math.max(0, at - 2), Math.min(words.length, at + 3)).join(",");
}

// Parses one reply: a Uint16Array of little-endian words (see bvxReplyWords).
function parseReply(words) {
  var count = words.length;
  var pos = 0;
  while (pos < count - 2) {
    var typeWord = words[pos];
    var hasHigh = (typeWord & 0x8000) !== 0;
    var size = words[pos + 1] + (hasHigh ? words[pos + 2] * 65536 : 0);
    var head = pos + (hasHigh ? 3 : 2);
    if (head + 2 > count) { console.error("Update record at word " + pos + " runs past the reply"); return; }
    var id = words[head], viewIndex = words[head + 1];
    var payloadStart = head + 2;
    var marker = payloadStart + size - 1;
    if (size < 1 || marker >= count) {
      console.error("Update record for id " + id + " (size " + size + ") runs past the reply of " + count + " words");
      return;
    }
    var next = marker + 1;
    var widget = typeof WIDGET !== "undefined" ? WIDGET[id] : undefined;
    var typeCode = typeWord & 0xff;
    if (!widget) {
      console.error("Update record for id " + id + ", which is not declared; skipped");
      pos = next;
      continue;
    }
    var typeName = "unknown";
    for (var name in WIDGETTYPE) if (WIDGETTYPE[name] === typeCode) typeName = name;
    var p = new BvxPayload(words, payloadStart, marker);
    var ok = true;
    try {
      if (BVX_CANVAS_TYPES.indexOf(typeName) >= 0) {
        // A display is drawn from a whole record only: its end marker is checked first.
        if (words[marker] !== 9999) throw new RangeError("no end marker");
        if (typeof readCanvasRecord === "function") readCanvasRecord(widget, viewIndex, typeName, p);
        else p.pos = p.end;
      } else if (bvxReaderByType[typeName]) {
        bvxReaders[bvxReaderByType[typeName]](widget, p, typeName);
      } else {
        p.pos = p.end;
      }
    } catch (e) {
      ok = false;
    }
    if (!ok || words[marker] !== 9999 || (p.pos !== p.end && bvxReaderByType[typeName])) {
      console.error("Malformed update record: type " + typeCode + ", id " + id + ", size " + size +
                    ", words around the end marker " + bvxWordsAround(words, marker));
    }
    pos = next;
  }
}

// The words of a reply body from byte offset on, read little-endian whatever
// the machine's order; an odd last byte is dropped.
function bvxReplyWords(buffer, offset) {
  var view = new DataView(buffer);
  var n = Math.floor((buffer.byteLength - offset) / 2);
  var words = new Uint16Array(Math.max(0, n));
  for (var i = 0; i < n; i++) words[i] = view.getUint16(offset + 2 * i, true);
  return words;
}

// ---- Transports ----

function bvxClearReplyTimer() {
  if (bvxEngine.replyTimer !== null) { clearTimeout(bvxEngine.replyTimer); bvxEngine.replyTimer = null; }
}

function bvxCloseSocket() {
  var ws = bvxEngine.socket;
  bvxEngine.socket = null;
  bvxClearReplyTimer();
  if (!ws) return;
  ws.onopen = ws.onclose = ws.onerror = ws.onmessage = null;
  try { ws.close(); } catch (e) { /* already closed */ }
  bvxConnectionStatus.websocketOpen = false;
}

function bvxOpenSocket() {
  bvxCloseSocket();
  var s = bvxConnectionStatus;
  var ws = new WebSocket("ws://" + bvxEngineRoot.bvxUrl + "/" + s.xhrUrlPrefix.substring(1) + "websocket/");
  ws.binaryType = "arraybuffer";
  bvxEngine.socket = ws;
  s.requestInProgress = true;
  ws.onopen = function () {
    s.errorStatus = -1; s.text = ""; s.errorCount = 0; s.retrying = false; s.websocketOpen = true;
    s.requestInProgress = false;
  };
  ws.onclose = function (event) {
    if (bvxEngine.socket !== ws) return;
    bvxClearReplyTimer();
    s.requestInProgress = false; s.errorStatus = 0; s.text = "Server unreachable"; s.retrying = true;
    s.websocketOpen = false;
    if (event.code !== 1000) s.errorCount++;
  };
  ws.onerror = function () {
    if (bvxEngine.socket !== ws) return;
    s.requestInProgress = false; s.retrying = true; s.errorCount++;
  };
  ws.onmessage = function (event) {
    if (bvxEngine.socket !== ws || !(event.data instanceof ArrayBuffer)) return;
    bvxClearReplyTimer();
    s.requestInProgress = false;
    if (event.data.byteLength < 2) return;
    var status = new DataView(event.data).getUint16(0, false);
    if (status === 0) {
      bvxEngine.replyBuffer = bvxReplyWords(event.data, 2);
      s.errorCount = 0; s.errorStatus = -1; s.text = ""; s.retrying = false;
    } else if (status === 409) {
      s.errorStatus = 409; s.text = "Session expired"; s.retrying = false;
    } else {
      s.errorStatus = status; s.text = "Error " + status; s.retrying = false;
    }
  };
}

function bvxSendWebsocket() {
  var s = bvxConnectionStatus;
  if (typeof WEBSOCKETS_SUPPORTED !== "undefined" && WEBSOCKETS_SUPPORTED === false || s.errorCount >= 10) {
    if (s.errorCount >= 10) console.log("Too many websocket errors, falling back to http");
    s.errorCount = 0; s.retrying = true; s.usingWebsocket = false;
    bvxCloseSocket();
    return;
  }
  var ws = bvxEngine.socket;
  if (!ws || (ws.readyState !== 0 && ws.readyState !== 1)) { bvxOpenSocket(); return; }
  if (ws.readyState !== 1) return;
  if (s.errorCount === 0) s.lastUrl = buildRequestText();
  else if (!s.retrying) return;
  s.requestInProgress = true;
  ws.send(s.lastUrl);
  bvxClearReplyTimer();
  bvxEngine.replyTimer = setTimeout(function () {
    bvxEngine.replyTimer = null;
    if (bvxEngine.socket !== ws) return;
    // Lost reply: one error; a new socket carries lastUrl again.
    s.errorCount++; s.retrying = true; s.requestInProgress = false;
    bvxCloseSocket();
  }, BVX_REPLY_TIMEOUT_MS);
}

function bvxPost(url, onDone) {
  var xhr = new XMLHttpRequest();
  xhr.open("POST", url, true);
  xhr.timeout = BVX_REPLY_TIMEOUT_MS;
  xhr.responseType = "arraybuffer";
  var finished = false;
  var finish = function () { if (!finished) { finished = true; onDone(xhr); } };
  xhr.onload = finish;
  xhr.onerror = finish;
  xhr.ontimeout = finish;
  xhr.send();
}

function bvxStartProbe() {
  var s = bvxConnectionStatus;
  s.retryIn = 5;
  if (bvxEngine.probeTimer !== null) return;
  var probing = false;
  bvxEngine.probeTimer = setInterval(function () {
    if (probing) return;
    if (s.retryIn > 0) s.retryIn--;
    if (s.retryIn > 0) return;
    probing = true;
    bvxPost("http://" + bvxEngineRoot.bvxUrl + s.xhrUrlPrefix + "update" + GUI_INDEX + "/", function (xhr) {
      probing = false;
      if (xhr.status === 0) { s.retryIn = 10; return; }
      clearInterval(bvxEngine.probeTimer);
      bvxEngine.probeTimer = null;
      bvxEngineRoot.location.reload();
    });
  }, 1000);
}

function bvxSendPlain() {
  var s = bvxConnectionStatus;
  s.requestInProgress = true;
  if (s.errorCount === 0) {
    s.lastUrl = "http://" + bvxEngineRoot.bvxUrl + buildRequestText();
  } else if (s.retrying) {
    if (s.errorCount >= 10) { s.errorCount = 0; bvxStartProbe(); return; }
    console.log("NO RESPONSE: RESENDING PREVIOUS REQUEST!");
  }
  bvxPost(s.lastUrl, function (xhr) {
    s.requestInProgress = false;
    if (xhr.status === 200) {
      bvxEngine.replyBuffer = bvxReplyWords(xhr.response || new ArrayBuffer(0), 0);
      s.errorCount = 0; s.errorStatus = -1; s.text = ""; s.retrying = false;
    } else if (xhr.status === 0 || xhr.status === 503) {
      // No answer, or the server was too busy: retried like a lost request.
      s.errorCount++; s.errorStatus = 0; s.text = "Server unreachable"; s.retrying = true;
    } else if (xhr.status === 409) {
      s.errorStatus = 409; s.text = xhr.statusText + "; session expired"; s.retrying = false;
    } else {
      s.errorStatus = xhr.status; s.text = xhr.statusText; s.retrying = false;
    }
  });
}

function bvxSendNext() {
  if (bvxConnectionStatus.usingWebsocket) bvxSendWebsocket();
  else bvxSendPlain();
}

// One pass of the update loop, once per animation frame.
function step() {
  var s = bvxConnectionStatus;
  if (s.usingWebsocket && !s.websocketOpen && s.requestStepCount >= 0) {
    s.requestStepCount++;
    if (s.requestStepCount > 10000) {
      console.log("Websockets appear to fail, falling back to non-websocket connection now. This will use more " +
                  "bandwidth. Restarting the browser might help.");
      s.usingWebsocket = false; s.requestInProgress = false;
      bvxCloseSocket();
    }
  } else if (s.requestStepCount >= 0) {
    s.requestStepCount = -1;
  }
  if (bvxEngine.replyBuffer !== null) {
    var reply = bvxEngine.replyBuffer;
    bvxEngine.replyBuffer = null;
    bvxSendNext();
    parseReply(reply);
  } else if (!s.requestInProgress) {
    bvxSendNext();
  }
  if (s.errorStatus === -1 || s.retrying) bvxEngineRoot.requestAnimationFrame(step);
}

function bvxStartUpdateLoop() {
  if (bvxEngine.started) return;
  bvxEngine.started = true;
  bvxConnectionStatus.usingWebsocket = !(typeof WEBSOCKETS_SUPPORTED !== "undefined" && WEBSOCKETS_SUPPORTED === false);
  bvxEngineRoot.requestAnimationFrame(step);
}
