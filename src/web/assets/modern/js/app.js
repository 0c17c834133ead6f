// The application root: routes from "layout.json", the navigation bar, the
// document title and the start of the update loop.

// Page zoom factor widget of the application; this system does not declare it.
var BVX_ZOOM_WIDGET = 7853;

function bvxNavigationItems(structure, base) {
  var items = [];
  (structure.pages || []).forEach(function (page) {
    if (!bvxDeclared(page.page)) return;
    var options = Object.assign.apply(null, [{ topBarLocation: "left", renderAsIcon: "", renderAsText: true }]
                                            .concat(page.navigationOptions || []));
    var contents = page.pageContents || [];
    var subPages = contents.filter(function (c) { return c.page !== undefined && bvxDeclared(c.page); })
      .map(function (s) { return { title: bvxLabel(WIDGET[s.page]), path: page.url + s.url }; });
    items.push({ title: bvxLabel(WIDGET[page.page]), path: page.url, topBarLocation: options.topBarLocation,
                 renderAsIcon: options.renderAsIcon, renderAsText: options.renderAsText,
                 hasContents: contents.some(function (c) { return c.page === undefined; }), subPages: subPages });
  });
  return items;
}

function bvxStartApplication() {
  // Every declared widget becomes reactive in place, so the engine's writes show at once.
  if (typeof WIDGET !== "undefined") {
    WIDGET.forEach(function (w) { if (w && typeof w === "object") Vue.observable(w); });
  }
  var prefix = determineUrlInstancePrefix();
  var router = new VueRouter({
    mode: "history",
    base: prefix,
    linkActiveClass: "active",
    scrollBehavior: function (to, from, saved) { return saved || { x: 0, y: 0 }; },
    routes: [],
  });
  var narrowQuery = window.matchMedia("(max-width: 767.98px)");

  new Vue({
    el: "#dynamic-main-app",
    router: router,
    data: { structure: null, serverStatus: bvxConnectionStatus, navOpen: false, narrow: narrowQuery.matches },
    computed: {
      items: function () { return this.structure ? bvxNavigationItems(this.structure) : []; },
      leftItems: function () {
        var narrow = this.narrow;
        return this.items.filter(function (i) {
          return narrow ? i.topBarLocation !== "none" : i.topBarLocation === "left";
        });
      },
      rightItems: function () { return this.items.filter(function (i) { return i.topBarLocation === "right"; }); },
      notificationWidgets: function () { return this.structure ? this.structure.notificationWidgets || [] : []; },
      title: function () {
        if (!this.structure || this.structure.top === undefined || !bvxDeclared(this.structure.top)) return "";
        return bvxLabel(WIDGET[this.structure.top]);
      },
    },
    watch: {
      title: function (t) { document.title = t; },
      $route: function () { this.navOpen = false; this.$emit("page-change"); },
    },
    created: function () {
      var self = this;
      bvxEngine.onToast = function (message) { self.$emit("toast", message, true); };
      narrowQuery.addListener(function (q) { self.narrow = q.matches; });
      document.addEventListener("mouseup", function () { self.$emit("mouse-up"); });
      document.addEventListener("touchend", function () { self.$emit("mouse-up"); });
      if (typeof WIDGET !== "undefined" && WIDGET[BVX_ZOOM_WIDGET]) {
        document.body.style.zoom = WIDGET[BVX_ZOOM_WIDGET].value;
      } else {
        console.log("Widget " + BVX_ZOOM_WIDGET + " (zoom factor) does not exist");
      }
      bvxStartUpdateLoop();
      var xhr = new XMLHttpRequest();
      xhr.open("GET", prefix + "layout.json", true);
      xhr.timeout = 12000;
      xhr.responseType = "json";
      xhr.onloadend = function () {
        if (xhr.status !== 200 || !xhr.response) {
          window.alert("Failed to retrieve interface description. Cannot load interface.");
          return;
        }
        self.applyStructure(xhr.response);
      };
      xhr.send();
    },
    methods: {
      applyStructure: function (structure) {
        if (structure.top !== undefined && bvxDeclared(structure.top)) SetActiveWidget(getWidget(structure.top), true);
        (structure.pages || []).forEach(function (page) {
          if (bvxDeclared(page.page)) SetActiveWidget(getWidget(page.page), true);
          router.addRoute({ path: page.url, component: { render: function (h) { return h("bvx-page", { props: { structure: page } }); } } });
          (page.pageContents || []).forEach(function (sub) {
            if (sub.page === undefined) return;
            if (bvxDeclared(sub.page)) SetActiveWidget(getWidget(sub.page), true);
            router.addRoute({ path: page.url + sub.url, component: { render: function (h) { return h("bvx-page", { props: { structure: sub } }); } } });
          });
        });
        this.structure = structure;
        document.title = this.title;
        // Routes exist only now: resolve the address the page was loaded with.
        router.replace(router.currentRoute.fullPath).catch(function () {});
      },
    },
  });
}

bvxStartApplication();
