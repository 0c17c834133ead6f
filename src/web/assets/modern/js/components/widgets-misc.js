// Meters, the upload link, toasts, the modal frame and the connection overlay.

Vue.component("single-meter", {
  props: { level: { type: Object, default: function () { return {}; } }, alignRight: Boolean, origin: Number },
  computed: {
    mainStyle: function () {
      var main = Math.max(0, this.level.main || 0) * 100;
      if (this.origin === 0.5) return { left: (main >= 0 ? 50 : 50 + main) + "%", width: Math.abs(main) + "%" };
      return this.alignRight ? { right: 0, width: main + "%" } : { left: 0, width: main + "%" };
    },
  },
  template: '<div class="single-meter position-relative" style="height: .6rem; background: #222;">' +
            '<div class="position-absolute h-100" style="background: var(--tsy-secondary);" :style="mainStyle"></div></div>',
});

Vue.component("widget-meter", {
  mixins: [bvxWidgetMixin],
  computed: {
    bars: function () {
      if (this.typeName === "DISPLAYONE") return [this.w.value || {}];
      if (this.options.mono) return [this.w.value_average || {}];
      return this.w.value || [];
    },
  },
  created: function () {
    if (this.typeName === "DISPLAYONE" && this.options.mono) console.error("Option mono refused for widget " + this.id);
  },
  template: '<div class="widget-meter"><single-meter v-for="(b, i) in bars" :key="i" :level="b" :align-right="!!w.align_right" :origin="w.origin"></single-meter></div>',
});

Vue.component("widget-fileupload", {
  mixins: [bvxWidgetMixin],
  data: function () { return { picked: false }; },
  mounted: function () {
    var self = this;
    this.pond = FilePond.create(this.$refs.input, {
      labelIdle: "Browse for files", allowMultiple: false, allowDrop: false, allowReplace: false,
      allowRevert: false, instantUpload: false,
      server: { url: "", process: { url: this.w.url, method: "POST" } },
      onaddfile: function () { self.picked = true; },
      onremovefile: function () { self.picked = false; },
    });
  },
  beforeDestroy: function () { if (this.pond) this.pond.destroy(); },
  methods: { upload: function () { if (this.pond) this.pond.processFiles(); } },
  template: '<div class="widget-fileupload"><input type="file" ref="input">' +
            '<button type="button" class="btn btn-secondary btn-sm" :disabled="!picked" @click="upload">{{ label }}</button></div>',
});

Vue.component("bvx-toaster", {
  data: function () { return { toasts: [], next: 0 }; },
  created: function () {
    var self = this;
    this.$root.$on("toast", function (message, autoDismiss) {
      var toast = { key: self.next++, message: String(message), time: new Date().toLocaleString() };
      self.toasts.push(toast);
      if (autoDismiss) setTimeout(function () { self.close(toast.key); }, 8000);
    });
  },
  methods: { close: function (key) { this.toasts = this.toasts.filter(function (t) { return t.key !== key; }); } },
  template: '<div class="toaster"><div v-for="t in toasts" :key="t.key" class="toast-box" role="alert">' +
            '<small>{{ t.time }}</small> <button type="button" class="close" aria-label="Close" @click="close(t.key)">&times;</button>' +
            '<div>{{ t.message }}</div></div></div>',
});

Vue.component("bvx-modal", {
  props: { show: Boolean },
  template: '<div v-if="show" class="connection-overlay" role="dialog"><div class="box"><slot></slot></div></div>',
});

Vue.component("bvx-connection-error-display", {
  props: { serverStatus: { type: Object, required: true } },
  methods: { renew: function () { window.location.reload(); } },
  template:
    '<bvx-modal :show="serverStatus.errorStatus !== -1">' +
    '  <h2>Connection Lost</h2>' +
    '  <template v-if="serverStatus.errorStatus === 0">' +
    '    <p>{{ serverStatus.text }}</p><div class="spinner-border" role="status"></div>' +
    '    <p v-if="serverStatus.retryIn > 0">Attempting to reconnect in {{ serverStatus.retryIn }}...</p>' +
    '    <p v-else>Attempting to reconnect...</p>' +
    '  </template>' +
    '  <template v-else>' +
    '    <p>{{ serverStatus.errorStatus }} ({{ serverStatus.text }})</p>' +
    '    <button v-if="serverStatus.errorStatus === 409" type="button" class="btn btn-primary" @click="renew">Renew session</button>' +
    '  </template>' +
    '</bvx-modal>',
});
