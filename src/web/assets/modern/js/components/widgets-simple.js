// The widget frame, the choice of content by type and the small widgets.
// Every server text is bound as text ({{ }}), never as markup.

var bvxReportedUndeclared = new Set();

function getWidget(id) {
  id = Number(id);
  var widget = typeof WIDGET !== "undefined" ? WIDGET[id] : undefined;
  if (!widget) {
    widget = { text: { label: ["Unknown widget #" + id], value: ["000"] }, type: "unknown" };
  }
  widget.id = id;
  if (widget.text && widget.text.label && typeof widget.text.label[0] === "string") {
    widget.text.label[0] = widget.text.label[0].replace("&mu;", "µ");
  }
  return widget;
}

// Whether a layout id has a declaration; an undeclared one is logged once.
function bvxDeclared(id) {
  id = Number(id);
  if (id === -1) return false;
  if (typeof WIDGET !== "undefined" && WIDGET[id]) return true;
  if (!bvxReportedUndeclared.has(id)) {
    bvxReportedUndeclared.add(id);
    console.info("Layout widget " + id + " is not declared; not shown");
  }
  return false;
}

function bvxWidgetShown(id) {
  if (!bvxDeclared(id)) return false;
  var w = WIDGET[id];
  return w.type !== WIDGETTYPE.OMITTED && w.active !== false;
}

function bvxLabel(widget) {
  return (widget && widget.text && widget.text.label && widget.text.label[0]) || "";
}

var BVX_NO_HEADER = ["WAVE", "MPX", "MBBANDS", "PEQ", "RF", "SPECTRUM", "TESSARYNRECEIVER", "DISPLAYONE",
                     "DISPLAYTWO", "DISPLAYDBS", "BUTTON", "KORVELBRISELERROR", "ENUMACTION2", "ENUMACTION2A",
                     "LINK"];
var BVX_WIDE = ["WAVE", "MPX", "MBBANDS", "PEQ", "RF", "SPECTRUM", "TESSARYNRECEIVER", "DISPLAYONE",
                "DISPLAYTWO", "SLIDER", "ENUM", "DISPLAYDBS", "LINK"];

var bvxWidgetMixin = {
  props: { id: { type: Number, required: true }, options: { type: Object, default: function () { return {}; } },
           context: { type: Object, default: function () { return {}; } } },
  data: function () { return { w: getWidget(this.id) }; },
  computed: {
    typeName: function () { return bvxTypeName(this.w); },
    label: function () { return bvxLabel(this.w); },
  },
};

Vue.component("widget-label", {
  mixins: [bvxWidgetMixin],
  template: '<span class="widget-label">{{ label }}</span>',
});

Vue.component("template-widget", {
  mixins: [bvxWidgetMixin],
  props: { secondId: { type: Number, default: -1 } },
  computed: {
    classes: function () {
      var w = this.w, t = this.typeName;
      var second = this.secondId >= 0 ? getWidget(this.secondId) : null;
      var c = { "param-widget": true, vertical: !!this.context.vertical, "small-widget": !!this.context.small,
                "hide-inactive": this.id !== -1 && w.active === false,
                "canvas-widget": BVX_CANVAS_TYPES.indexOf(t) >= 0, "wide-widget": BVX_WIDE.indexOf(t) >= 0,
                "element-disabled": second ? !second.enabled : !w.enabled, "element-not-editable": !w.enabled };
      if (t === "BOOL_STATUS") {
        c["element-disabled"] = false; c["element-not-editable"] = false;
        c["status-active"] = !!w.enabled; c["status-inactive"] = !w.enabled;
      }
      return c;
    },
    showHeader: function () {
      var t = this.typeName;
      if (this.context.small || this.context.vertical) return false;
      if (t === "DISPLAYDBS" || (t === "LINK")) return false;
      return true;
    },
    headerLabel: function () {
      var t = this.typeName;
      if (this.context.compact || BVX_NO_HEADER.indexOf(t) >= 0) return "";
      if ((t === "BOOL_CHECK" || t === "BOOL_SWITCH") && this.options.renderAsIcon) return "";
      return this.label;
    },
  },
  template:
    '<div :id="\'widget\' + id" :class="classes">' +
    '  <div class="widget-header" v-if="showHeader && (headerLabel || typeName === \'SLIDER\')">' +
    '    <span class="widget-label">{{ headerLabel }}</span>' +
    '    <widget-textfield v-if="typeName === \'SLIDER\'" :id="id" :context="{ sliderHeader: true }"></widget-textfield>' +
    '  </div>' +
    '  <widget-base :id="id" :options="options" :context="context"></widget-base>' +
    '</div>',
});

Vue.component("widget-base", {
  mixins: [bvxWidgetMixin],
  computed: {
    component: function () {
      var t = this.typeName;
      if (this.id === -1 || t === "OMITTED") return "empty";
      var table = {
        BOOL_CHECK: "widget-boolbutton", BOOL_SWITCH: "widget-boolbutton", BOOL_STATUS: "widget-boolstatus",
        SLIDER: "widget-slider", DISPLAYDBS: "widget-dbscale", DISPLAYONE: "widget-meter",
        DISPLAYTWO: "widget-meter", STRING: "widget-textfield", DEC: "widget-textfield",
        HEX: "widget-textfield", ENUM: "widget-enum", BUTTON: "widget-button",
        KORVELBRISELERROR: "widget-errorlog",
      };
      if (BVX_CANVAS_TYPES.indexOf(t) >= 0) return "widget-wave";
      if (t === "LINK") return this.w.is_upload ? "widget-fileupload" : "link";
      return table[t] || "unknown";
    },
  },
  mounted: function () { if (this.component !== "empty") SetActiveWidget(this.w, true); },
  beforeDestroy: function () { if (this.component !== "empty") SetActiveWidget(this.w, false); },
  template:
    '<div class="widget-content">' +
    '  <span v-if="component === \'empty\'"></span>' +
    '  <a v-else-if="component === \'link\'" :href="w.editable ? w.url : null" :class="{ \'text-muted\': !w.editable }">{{ label }}</a>' +
    '  <div v-else-if="component === \'unknown\'" class="unknown-component">UNKNOWN COMPONENT {{ id }}</div>' +
    '  <component v-else :is="component" :id="id" :options="options" :context="context"></component>' +
    '</div>',
});

Vue.component("widget-boolbutton", {
  mixins: [bvxWidgetMixin],
  data: function () { return { local: Number(getWidget(this.id).value) || 0 }; },
  methods: {
    flip: function () { this.local = this.local ? 0 : 1; SetBoolean(this.w, this.local); },
    change: function (event) { SetBoolean(this.w, event.target.checked ? 1 : 0); },
  },
  computed: { cssId: function () { return "check" + this.id; } },
  template:
    '<span class="widget-boolbutton">' +
    '  <button v-if="options.renderAsIcon" type="button" class="btn btn-sm btn-link" :title="label" :disabled="!w.editable" @click="flip">' +
    '    <i :class="[options.renderAsIcon, { \'icon-off\': !w.value }]"></i></button>' +
    '  <span v-else :class="typeName === \'BOOL_SWITCH\' ? \'custom-control custom-switch\' : \'custom-control custom-checkbox\'">' +
    '    <input type="checkbox" class="custom-control-input" :id="cssId" :checked="!!w.value" :disabled="!w.editable" @change="change">' +
    '    <label class="custom-control-label" :class="{ \'sr-only-label\': context.small }" :for="cssId">' +
    '      <span :class="{ \'sr-only\': context.small }">{{ label }}</span></label>' +
    '  </span>' +
    '</span>',
});

Vue.component("widget-boolstatus", {
  mixins: [bvxWidgetMixin],
  template: '<span class="widget-boolstatus" :title="label"><i class="fas" :class="w.value ? \'fa-check-circle\' : \'fa-times-circle\'"></i>' +
            ' <span v-if="!context.small">{{ label }}</span></span>',
});

Vue.component("widget-button", {
  mixins: [bvxWidgetMixin],
  template:
    '<button type="button" class="btn btn-secondary" :class="{ \'btn-sm\': context.small }" :disabled="!w.enabled" :title="label" @click="press">' +
    '  <i v-if="options.renderAsIcon" :class="options.renderAsIcon"></i><span v-else>{{ label }}</span></button>',
  methods: { press: function () { SetButton(this.w); } },
});

// Choice list entries: the plain ones first, then one group per header.
function bvxGroupOptions(options) {
  var plain = [], groups = [];
  (options || []).forEach(function (o) {
    if (o.l > 0) groups.push({ label: o.t, entries: [] });
    else if (groups.length > 0) groups[groups.length - 1].entries.push(o);
    else plain.push(o);
  });
  return { plain: plain, groups: groups };
}

Vue.component("widget-enum", {
  mixins: [bvxWidgetMixin],
  computed: { grouped: function () { return bvxGroupOptions(this.w.options); } },
  methods: { change: function (event) { SetEnum(this.w, Number(event.target.value)); } },
  template:
    '<span class="widget-enum">' +
    '  <select v-if="w.options && w.options.length" class="custom-select custom-select-sm" :disabled="!w.editable" @change="change">' +
    '    <option v-for="o in grouped.plain" :key="\'p\' + o.v" :value="o.v" :selected="o.v === w.value">{{ o.t }}</option>' +
    '    <optgroup v-for="(g, gi) in grouped.groups" :key="\'g\' + gi" :label="g.label">' +
    '      <option v-for="o in g.entries" :key="o.v" :value="o.v" :selected="o.v === w.value">{{ o.t }}</option>' +
    '    </optgroup>' +
    '  </select><span v-else></span>' +
    '</span>',
});

// dB scale labels: every division whose distance from top is a multiple of 6.
function bvxDbScaleLabels(range, top) {
  var count = range > 0 ? range : 1;
  var labels = [];
  for (var i = 0; i < count; i++) {
    var distance = i - (top || 0);
    if (distance % 6 === 0) {
      var n = -distance;
      labels.push({ index: i, text: n > 0 ? "+" + n : String(n) });
    }
  }
  return labels;
}

Vue.component("widget-dbscale", {
  mixins: [bvxWidgetMixin],
  computed: { labels: function () { return bvxDbScaleLabels(this.w.range, this.w.top); } },
  template: '<div class="dbscale"><span v-for="l in labels" :key="l.index">{{ l.text }}</span></div>',
});
