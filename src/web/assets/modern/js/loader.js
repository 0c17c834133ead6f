// The loader: names the page's host, then loads the declarations, the
// application and the text encoders in this order.
(function () {
  window.bvxUrl = window.location.host;
  var prefix = determineUrlInstancePrefix();
  var sources = [prefix + "objects.js", "/js/dynamic-min.js", "/js/encoding.js"];
  sources.forEach(function (source, i) {
    var script = document.createElement("script");
    script.src = source;
    if (i < 2) script.async = false;
    document.body.appendChild(script);
  });
  window.addEventListener("unload", function () { bvxCloseSocket(); });
})();
