// Text fields of STRING, DEC and HEX widgets and of a slider's header.

// Whether a typed key may enter a field of that type.
function bvxKeyAccepted(typeName, key) {
  if (typeof key !== "string" || key.length !== 1) return true;  // Enter, arrows, Backspace...
  if (typeName === "DEC") return /[0-9]/.test(key);
  if (typeName === "HEX") return /[0-9a-fA-F]/.test(key);
  return true;
}

Vue.component("widget-textfield", {
  mixins: [bvxWidgetMixin],
  data: function () { return { editing: false, local: "", secret: "" }; },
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
      if (this.slider && !this.editing) return 1;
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
        this.editing = true;
      }
      var input = event.target;
      this.$nextTick(function () { input.select(); });
    },
    blur: function () { this.editing = false; },
    keypress: function (event) {
      if (event.key === "Enter") { event.target.blur(); return; }
      if (!bvxKeyAccepted(this.typeName, event.key)) event.preventDefault();
    },
    input: function (event) {
      var text = event.target.value;
      if (this.password) { this.secret = text; SetString(this.w, text); return; }
      this.local = text;
      if (this.slider) SetSliderString(this.w, text);
      else SetString(this.w, text);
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
