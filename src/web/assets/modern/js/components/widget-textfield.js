// Text fields of STRING, DEC and HEX widgets and of a slider's header. A typed
// value goes to the server once the operator finishes it (Enter, Tab or
// leaving the field): a half-typed address, port or white list never takes
// effect. The password entry goes out as typed; it acts only through its button.

// Whether a typed key may enter a field of that type.
function bvxKeyAccepted(typeName, key) {
  if (typeof key !== "string" || key.length !== 1) return true;  // Enter, arrows, Backspace...
  if (typeName === "DEC") return /[0-9]/.test(key);
  if (typeName === "HEX") return /[0-9a-fA-F]/.test(key);
  return true;
}

Vue.component("widget-textfield", {
  mixins: [bvxWidgetMixin],
  data: function () { return { editing: false, local: "", started: "", secret: "" }; },
  computed: {
    slider: function () { return !!this.context.sliderHeader; },
    password: function () { return !!this.w.is_password && !this.slider; },
    shown: function () {
      if (this.password) return this.secret;
      if (this.editing) return this.local;
      if (this.slider) return (this.w.text && this.w.text.value && this.w.text.value[0]) || "";
      return this.w.value === undefined || this.w.value === null ? "" : String(this.w.value);
    },
    width: function () {
      // A slider's value text is shown whole, one character more for the field's own margin.
      if (this.slider && !this.editing) return Math.max(1, this.shown.length + 1);
      var n = Number(this.w.max_len);
      return n > 0 ? Math.min(n, 64) : 10;
    },
    serverValue: function () { return this.w.value; },
  },
  watch: {
    // A password field clears only when the server empties the entry.
    serverValue: function (v) { if (this.password && (v === "" || v === undefined)) this.secret = ""; },
  },
  methods: {
    focus: function (event) {
      if (!this.password) {
        this.local = this.slider ? String((this.w.text && this.w.text.value_number) || "")
                                 : (this.w.value === undefined ? "" : String(this.w.value));
        this.started = this.local;
        this.editing = true;
      }
      var input = event.target;
      this.$nextTick(function () { input.select(); });
    },
    // Leaving the field (Tab, a click elsewhere, or Enter below) finishes the value.
    blur: function () {
      if (this.editing) this.commit();
      this.editing = false;
    },
    commit: function () {
      if (this.local === this.started) return;
      if (this.slider) SetSliderString(this.w, this.local);
      else SetString(this.w, this.local);
    },
    keypress: function (event) {
      if (event.key === "Enter") { event.target.blur(); return; }
      if (!bvxKeyAccepted(this.typeName, event.key)) event.preventDefault();
    },
    input: function (event) {
      var text = event.target.value;
      if (this.password) { this.secret = text; SetString(this.w, text); return; }
      this.local = text;
    },
  },
  template:
    '<span class="widget-textfield">' +
    '  <input v-if="w.editable || slider" :type="password ? \'password\' : \'text\'" :maxlength="w.max_len > 0 ? w.max_len : null"' +
    '         :size="width" :value="shown" :aria-label="label" :readonly="slider && !w.editable" autocomplete="off"' +
    '         @focus="focus" @blur="blur" @keypress="keypress" @input="input">' +
    '  <span v-else class="widget-text">{{ shown }}</span>' +
    '</span>',
});
