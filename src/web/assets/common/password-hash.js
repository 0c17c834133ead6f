// The transform of a typed password before it leaves the browser. Every
// client of the encoder applies the same one, so one password always gives
// one stream key: the 64 lower-case hexadecimal digits of SHA-256 over
// PASSWORD_HASH_PREFIX + password + PASSWORD_HASH_SUFFIX, one byte per
// character (codes 0 to 255). Plain JavaScript on purpose: crypto.subtle
// exists only in secure contexts, not on a page from http://<LAN address>.
// Needs js-sha256 (the global sha256 in a browser, the package under Node).

var PASSWORD_HASH_PREFIX = "TSY";
var PASSWORD_HASH_SUFFIX = "-KEY";
// Entries whose typed text is sent as its hash.
var PASSWORD_HASHED_IDS = [11284];

var passwordSha256 = (function () {
  if (typeof sha256 === "function") return sha256;
  if (typeof module === "object" && module.exports && typeof module.exports.sha256 === "function") {
    return module.exports.sha256;
  }
  if (typeof require === "function") return require("js-sha256").sha256;
  return null;
})();

function isHashedPasswordId(id) {
  return PASSWORD_HASHED_IDS.indexOf(Number(id)) >= 0;
}

// The hash text of password; "" for the empty password; null when a character
// lies above U+00FF (it has no single byte, so it is never sent).
function passwordHash(password) {
  if (password === "") return "";
  var text = PASSWORD_HASH_PREFIX + password + PASSWORD_HASH_SUFFIX;
  var codes = [];
  for (var i = 0; i < text.length; i++) {
    var c = text.charCodeAt(i);
    if (c > 255) return null;
    codes.push(c);
  }
  return passwordSha256(codes);
}

if (typeof module === "object" && module.exports && typeof window === "undefined") {
  module.exports.passwordHash = passwordHash;
  module.exports.isHashedPasswordId = isHashedPasswordId;
  module.exports.PASSWORD_HASHED_IDS = PASSWORD_HASHED_IDS;
}
