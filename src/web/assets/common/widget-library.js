// The widget library of "/objects.js": the widget types and the functions
// that declare one widget object each. The server sends this text as it
// stands after the two session variables.
var WIDGETTYPE = [];
WIDGETTYPE.OMITTED           = 0;
WIDGETTYPE.WAVE              = 1;
WIDGETTYPE.MPX               = 2;
WIDGETTYPE.RF                = 3;
WIDGETTYPE.PEQ               = 4;
WIDGETTYPE.DISPLAYONE        = 5;
WIDGETTYPE.DISPLAYTWO        = 6;
WIDGETTYPE.SLIDER            = 10;
WIDGETTYPE.BOOL_CHECK        = 11;
WIDGETTYPE.HEX               = 12;
WIDGETTYPE.DEC               = 13;
WIDGETTYPE.STRING            = 14;
WIDGETTYPE.ENUM              = 15;
WIDGETTYPE.BOOL_SWITCH       = 16;
WIDGETTYPE.ENUMACTION2       = 17;
WIDGETTYPE.MBBANDS           = 19;
WIDGETTYPE.BUTTON            = 20;
WIDGETTYPE.SPECTRUM          = 21;
WIDGETTYPE.ENUMACTION2A      = 22;
WIDGETTYPE.KORVELBRISELERROR = 23;
WIDGETTYPE.TESSARYNRECEIVER  = 24;
WIDGETTYPE.HEADER            = 25;
WIDGETTYPE.DISPLAYDBS        = 26;
WIDGETTYPE.LINK              = 27;
WIDGETTYPE.BOOL_STATUS       = 28;
WIDGETTYPE.LISTMANAGER       = 29;

var WIDGET = [];

function AddWidget(id, enabled, active, labels, value_texts, zoomable, editable) {
  WIDGET[id] = {};
  WIDGET[id].type = WIDGETTYPE.OMITTED;
  WIDGET[id].id = id;
  WIDGET[id].enabled = enabled;
  WIDGET[id].active = active;
  WIDGET[id].text = {};
  WIDGET[id].text.label = labels;
  WIDGET[id].text.value = value_texts;
  WIDGET[id].zoomable = zoomable;
  WIDGET[id].editable = editable;
  WIDGET[id].forced = true;
  WIDGET[id].show = true;
  WIDGET[id].dirty = 0;
}

function AddSlider(id, enabled, active, labels, value_texts, editable, value_numonly_text, position, preset_default_position, steps, steps_normal, steps_normal_drag, steps_fast) {
  AddWidget(id, enabled, active, labels, value_texts, false, editable);
  WIDGET[id].type = WIDGETTYPE.SLIDER;
  WIDGET[id].value = position;
  WIDGET[id].text.value_number = value_numonly_text;
  WIDGET[id].preset_default_value = preset_default_position;
  WIDGET[id].steps = steps;
  WIDGET[id].link_nof_bands_to = -2;
  WIDGET[id].dirty_t = 0;
  WIDGET[id].dirty_text = "";
  WIDGET[id].current_slider_pos = 0;
  WIDGET[id].number_slider_pos = 0;
  WIDGET[id].steps_normal = steps_normal;
  WIDGET[id].steps_normal_drag = steps_normal_drag;
  WIDGET[id].steps_fast = steps_fast;
}

function AddBool(id, enabled, active, labels, value_texts, editable, value, switch_type, show_inverted) {
  AddWidget(id, enabled, active, labels, value_texts, false, editable);
  if (switch_type == 0) WIDGET[id].type = WIDGETTYPE.BOOL_CHECK;
  if (switch_type == 1) WIDGET[id].type = WIDGETTYPE.BOOL_SWITCH;
  if (switch_type == 2) WIDGET[id].type = WIDGETTYPE.BOOL_STATUS;
  WIDGET[id].value = value;
  WIDGET[id].show_inverted = show_inverted;
}

function AddEnum(id, enabled, active, labels, value_texts, index, options, type_action2) {
  AddWidget(id, enabled, active, labels, value_texts, false, true);
  WIDGET[id].type = type_action2 ? WIDGETTYPE.ENUMACTION2 : WIDGETTYPE.ENUM;
  WIDGET[id].value = index;
  WIDGET[id].options = options;
}

function AddEnumPreset(id, enabled, active, labels, value_texts, index, options, type_action2) {
  AddWidget(id, enabled, active, labels, value_texts, false, true);
  WIDGET[id].type = WIDGETTYPE.ENUMACTION2A;
  WIDGET[id].value = index;
  WIDGET[id].options = options;
  WIDGET[id].dirty_preset = false;
  WIDGET[id].dirty_preset_data = [];
  WIDGET[id].loaded = false;
  WIDGET[id].saved = false;
  WIDGET[id].deleted = false;
}

function AddButton(id, enabled, active, labels, value_texts) {
  AddWidget(id, enabled, active, labels, value_texts, false, false);
  WIDGET[id].type = WIDGETTYPE.BUTTON;
}

function AddHeader(id, enabled, active, labels, value_texts) {
  AddWidget(id, enabled, active, labels, value_texts, false, false);
  WIDGET[id].type = WIDGETTYPE.HEADER;
}

function AddString(id, enabled, active, labels, editable, is_password, text, max_len) {
  AddWidget(id, enabled, active, labels, [text, text, text], false, editable);
  WIDGET[id].type = WIDGETTYPE.STRING;
  WIDGET[id].is_password = is_password;
  WIDGET[id].value = text;
  WIDGET[id].max_len = max_len;
}

function AddDisplayText(id, enabled, active, labels, value_texts, editable, is_password, text, max_len) {
  AddWidget(id, enabled, active, labels, value_texts, false, editable);
  WIDGET[id].type = WIDGETTYPE.STRING;
  WIDGET[id].is_password = is_password;
  WIDGET[id].value = text;
  WIDGET[id].max_len = max_len;
}

function AddHex(id, enabled, active, labels, value_texts, editable, value, digits) {
  AddWidget(id, enabled, active, labels, value_texts, false, editable);
  WIDGET[id].type = WIDGETTYPE.HEX;
  WIDGET[id].value = value;
  WIDGET[id].max_len = digits;
}

function AddDec(id, enabled, active, labels, value_texts, editable, value, digits) {
  AddWidget(id, enabled, active, labels, value_texts, false, editable);
  WIDGET[id].type = WIDGETTYPE.DEC;
  WIDGET[id].value = value;
  WIDGET[id].max_len = digits;
}

function AddDisplayOne(id, enabled, active, labels, value_texts, color) {
  AddWidget(id, enabled, active, labels, value_texts, false, false);
  WIDGET[id].type = WIDGETTYPE.DISPLAYONE;
  WIDGET[id].color = color;
  WIDGET[id].value = {main: -2, extra: -2, overlay: -2, median: -2, color_scheme: -2, error: ""};
  WIDGET[id].align_right = 0;
  WIDGET[id].dbs = 0;
  WIDGET[id].origin = 0;
}

function AddDisplayTwo(id, enabled, active, labels, value_texts, color) {
  AddWidget(id, enabled, active, labels, value_texts, false, false);
  WIDGET[id].type = WIDGETTYPE.DISPLAYTWO;
  WIDGET[id].color = color;
  WIDGET[id].value = [];
  WIDGET[id].value[0] = {main: -2, extra: -2, overlay: -2, median: -2, color_scheme: -2, gate: -2};
  WIDGET[id].value[1] = {main: -2, extra: -2, overlay: -2, median: -2, color_scheme: -2, gate: -2};
  WIDGET[id].value_average = {main: -2, extra: -2, overlay: -2, median: -2, color_scheme: -2, gate: -2};
  WIDGET[id].align_right = 0;
  WIDGET[id].origin = 0;
  WIDGET[id].dbs = 0;
}

function AddDisplayDbs(id, enabled, active, range, top) {
  WIDGET[id] = {};
  WIDGET[id].id = id;
  WIDGET[id].enabled = enabled;
  WIDGET[id].active = active;
  WIDGET[id].type = WIDGETTYPE.DISPLAYDBS;
  WIDGET[id].range = range;
  WIDGET[id].top = top;
}

function AddLink(id, enabled, active, labels, value_texts, url, is_upload) {
  AddWidget(id, enabled, active, labels, value_texts, false, false);
  WIDGET[id].type = WIDGETTYPE.LINK;
  WIDGET[id].url = url;
  WIDGET[id].is_upload = is_upload;
}

function AddListManager(id, enabled, active, labels, value_texts, value, min, max) {
  AddWidget(id, enabled, active, labels, value_texts, false, true);
  WIDGET[id].type = WIDGETTYPE.LISTMANAGER;
  WIDGET[id].value = value;
  WIDGET[id].min = min;
  WIDGET[id].max = max;
}

