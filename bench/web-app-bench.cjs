// Figures of the browser application against the program, run by hand:
//   NODE_PATH=build/e2e-browser/node_modules node bench/web-app-bench.cjs build/tessaryn-encoder \
//       [--soundcard] [--memory-minutes M]
// It starts the program in a temporary HOME with a free web port (with
// --soundcard on a JACK dummy server at 192 kHz pacing the ALSA file device
// "mpxtest", which reads a synthetic MPX signal: stereo tones, 0.09 pilot) and
// measures, with the system's Chromium and a fresh profile:
// - first paint, median of five loads of "/": navigation start to the
//   navigation bar and to the first applied "/update" reply;
// - the page weight of "/stream": bytes and requests;
// - "/update" round trips per second of one page on "/stream";
// - with --memory-minutes M (M > 0): eight tabs on "/soundcards" with live
//   displays for M minutes: the program's RSS against its idle value and one
//   tab's JS heap against its value after the first minute.
"use strict";
const { spawn, spawnSync } = require("node:child_process");
const fs = require("node:fs");
const net = require("node:net");
const os = require("node:os");
const path = require("node:path");
const { launch } = require("../tests/e2e/browser/browser-support.cjs");

const args = process.argv.slice(2);
const encoder = path.resolve(args[0] || "");
const withCard = args.includes("--soundcard");
const memoryAt = args.indexOf("--memory-minutes");
const memoryMinutes = memoryAt >= 0 ? Number(args[memoryAt + 1]) : 0;
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const children = [];

function freePort() {
  return new Promise((resolve) => {
    const server = net.createServer().listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

async function waitForPort(port, seconds) {
  for (let i = 0; i < seconds * 10; i++) {
    const open = await new Promise((resolve) => {
      const socket = net.connect(port, "127.0.0.1", () => { socket.end(); resolve(true); });
      socket.on("error", () => resolve(false));
    });
    if (open) return;
    await sleep(100);
  }
  throw new Error("port " + port + " did not open");
}

function rssKiB(pid) {
  const line = fs.readFileSync("/proc/" + pid + "/status", "utf8").split("\n").find((l) => l.startsWith("VmRSS:"));
  return Number(line.replace(/\D+/g, ""));
}

// Ten seconds of the synthetic MPX signal as float32 at 192 kHz.
function mpxSeconds(seconds) {
  const rate = 192000;
  const samples = new Float32Array(seconds * rate);
  for (let i = 0; i < samples.length; i++) {
    const t = i / rate;
    const left = 0.4 * Math.sin(2 * Math.PI * 1000 * t);
    const right = 0.25 * Math.sin(2 * Math.PI * 3100 * t + 0.4);
    const pilot = 2 * Math.PI * 19000 * t;
    samples[i] = 0.45 * (left + right) / 2 + 0.45 * (left - right) / 2 * Math.sin(2 * pilot) + 0.09 * Math.sin(pilot);
  }
  return Buffer.from(samples.buffer);
}

async function startSoundCard(home, env, seconds) {
  const name = "tessaryn-bench" + process.pid;
  env.JACK_DEFAULT_SERVER = name;
  env.JACK_NO_AUDIO_RESERVATION = "1";
  const jack = spawn("jackd", ["-n", name, "-d", "dummy", "-r", "192000", "-p", "4096"],
                     { env, stdio: ["ignore", "ignore", "ignore"] });
  children.push(jack);
  for (let i = 0; ; i++) {
    if (i > 150) throw new Error("jackd did not start");
    const probe = spawnSync("jack_lsp", ["-s", name, "system:capture_1"], { env, encoding: "utf8" });
    if (probe.status === 0 && probe.stdout.includes("system:capture_1")) break;
    await sleep(200);
  }
  // The file device reads the ten seconds of signal repeated for the whole run
  // (every tone has a whole number of cycles in ten seconds).
  const input = path.join(home, "mpx.raw");
  const signal = mpxSeconds(10);
  for (let i = 0; i < seconds / 10 + 1; i++) fs.appendFileSync(input, signal);
  fs.writeFileSync(path.join(home, ".asoundrc"),
    "pcm.jackin {\n    type jack\n    capture_ports {\n        0 system:capture_1\n    }\n}\n" +
    "pcm.mpxtest {\n    type file\n    slave.pcm \"jackin\"\n    file \"/dev/null\"\n    infile \"" + input +
    "\"\n    format \"raw\"\n}\n");
}

async function startProgram() {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), "tessaryn-bench-"));
  const port = await freePort();
  const env = { ...process.env, HOME: home, JACK_NO_START_SERVER: "1" };
  const lines = ["[Web interface]", "Port=" + port];
  if (withCard) {
    // The run: five loads, the page weight, the round trips, the memory run.
    await startSoundCard(home, env, 120 + memoryMinutes * 60);
    lines.unshift("[Input sound card]", "Device ID=mpxtest (ALSA)", "[Korvel Tessaryn Rarerud]",
                  "Korvel Tessaryn  version=4", "Korvel Tessaryn Enabled 0=0");
  }
  fs.writeFileSync(path.join(home, "Tessaryn_Encoder.ini"), lines.join("\r\n") + "\r\n");
  const output = fs.openSync(path.join(home, "encoder.out"), "w");
  const program = spawn(encoder, [], { env, cwd: home, stdio: ["ignore", output, output] });
  children.push(program);
  await waitForPort(port, 30);
  return { base: "http://127.0.0.1:" + port, pid: program.pid, home };
}

// Times of one load of "/" in a fresh profile, in ms from navigation start.
async function firstPaint(base) {
  const { context, profile } = await launch();
  try {
    const page = await context.newPage();
    await page.addInitScript(() => {
      window.benchTimes = {};
      const Native = window.WebSocket;
      const Timed = function (url, protocols) {
        const socket = protocols === undefined ? new Native(url) : new Native(url, protocols);
        socket.addEventListener("message", () => {
          // The engine applies a reply in its next animation frame, before this callback.
          if (!window.benchTimes.reply) requestAnimationFrame(() => { window.benchTimes.reply = window.benchTimes.reply || performance.now(); });
        });
        return socket;
      };
      Timed.prototype = Native.prototype;
      Object.assign(Timed, { CONNECTING: 0, OPEN: 1, CLOSING: 2, CLOSED: 3 });
      window.WebSocket = Timed;
      new MutationObserver((changes, observer) => {
        const link = document.querySelector(".nav-left .nav-link");
        if (link && link.getBoundingClientRect().width > 0) {
          window.benchTimes.navigation = performance.now();
          observer.disconnect();
        }
      }).observe(document, { childList: true, subtree: true, attributes: true });
    });
    await page.goto(base + "/");
    await page.waitForFunction(() => window.benchTimes.navigation && window.benchTimes.reply, null, { timeout: 30000 });
    return await page.evaluate(() => window.benchTimes);
  } finally {
    await context.close();
    fs.rmSync(profile, { recursive: true, force: true });
  }
}

async function pageWeight(base) {
  const { context, profile } = await launch();
  try {
    const page = await context.newPage();
    const bodies = [];
    page.on("response", (response) => bodies.push(response.body().then((b) => b.length, () => 0)));
    await page.goto(base + "/stream", { waitUntil: "networkidle" });
    const sizes = await Promise.all(bodies);
    return { requests: sizes.length, bytes: sizes.reduce((a, b) => a + b, 0) };
  } finally {
    await context.close();
    fs.rmSync(profile, { recursive: true, force: true });
  }
}

async function roundTrips(base, seconds) {
  const { context, profile } = await launch();
  try {
    const page = await context.newPage();
    let replies = 0;
    page.on("websocket", (ws) => ws.on("framereceived", () => { replies++; }));
    await page.goto(base + "/stream");
    await page.waitForSelector(".nav-left .nav-link");
    await sleep(3000);
    const from = replies;
    await sleep(seconds * 1000);
    return (replies - from) / seconds;
  } finally {
    await context.close();
    fs.rmSync(profile, { recursive: true, force: true });
  }
}

async function memory(base, pid, minutes) {
  await sleep(2000);
  const idle = rssKiB(pid);
  const { context, profile } = await launch();
  try {
    const pages = [];
    const replies = [];
    for (let i = 0; i < 8; i++) {
      const page = await context.newPage();
      await page.setViewportSize({ width: 1280, height: 1600 });
      replies.push(0);
      page.on("websocket", (ws) => ws.on("framereceived", () => { replies[i]++; }));
      await page.goto(base + "/soundcards");
      await page.waitForSelector("#widget10389 canvas");
      pages.push(page);
    }
    const cdp = await context.newCDPSession(pages[0]);
    await cdp.send("Performance.enable");
    const heap = async () => {
      const { metrics } = await cdp.send("Performance.getMetrics");
      return metrics.find((m) => m.name === "JSHeapUsedSize").value;
    };
    const samples = [];
    const started = Date.now();
    for (let minute = 0; minute <= minutes * 2; minute++) {
      const sample = { seconds: Math.round((Date.now() - started) / 1000), rssKiB: rssKiB(pid), heap: await heap(),
                       repliesPerTab: replies.slice() };
      samples.push(sample);
      console.log("  t=" + sample.seconds + " s: RSS " + (sample.rssKiB / 1024).toFixed(1) + " MiB, tab heap " +
                  (sample.heap / 1048576).toFixed(2) + " MiB, replies per tab " + sample.repliesPerTab.join(" "));
      if (minute < minutes * 2) await sleep(30000);
    }
    const afterMinute = samples.find((s) => s.seconds >= 60) || samples[samples.length - 1];
    const later = samples.filter((s) => s.seconds >= 60);
    return {
      idleMiB: idle / 1024,
      maxAboveIdleMiB: Math.max(...samples.map((s) => s.rssKiB - idle)) / 1024,
      rssAfterMinuteMiB: afterMinute.rssKiB / 1024,
      rssEndMiB: samples[samples.length - 1].rssKiB / 1024,
      heapAfterMinuteMiB: afterMinute.heap / 1048576,
      heapMaxDriftMiB: Math.max(...later.map((s) => Math.abs(s.heap - afterMinute.heap))) / 1048576,
    };
  } finally {
    await context.close();
    fs.rmSync(profile, { recursive: true, force: true });
  }
}

const median = (values) => values.slice().sort((a, b) => a - b)[Math.floor(values.length / 2)];

(async () => {
  if (!fs.existsSync(encoder)) throw new Error("usage: web-app-bench.cjs ENCODER [--soundcard] [--memory-minutes M]");
  console.log("cores " + os.cpus().length + ", load " + os.loadavg().map((l) => l.toFixed(1)).join(" ") +
              (withCard ? ", with the paced sound card" : ", no sound card"));
  const program = await startProgram();
  try {
    if (withCard) await sleep(3000);  // the sound card opens
    const loads = [];
    for (let i = 0; i < 5; i++) loads.push(await firstPaint(program.base));
    console.log("first paint, ms from navigation start (five loads): navigation bar " +
                loads.map((l) => l.navigation.toFixed(0)).join(" ") + ", median " +
                median(loads.map((l) => l.navigation)).toFixed(0) + "; first applied reply " +
                loads.map((l) => l.reply.toFixed(0)).join(" ") + ", median " + median(loads.map((l) => l.reply)).toFixed(0));
    const weight = await pageWeight(program.base);
    console.log("page weight of /stream: " + weight.bytes + " bytes in " + weight.requests + " requests");
    console.log("/update round trips per second, one page on /stream: " + (await roundTrips(program.base, 10)).toFixed(1));
    if (memoryMinutes > 0) {
      const m = await memory(program.base, program.pid, memoryMinutes);
      console.log("memory, eight tabs on /soundcards for " + memoryMinutes + " min: program RSS idle " + m.idleMiB.toFixed(1) +
                  " MiB, at most " + m.maxAboveIdleMiB.toFixed(1) + " MiB above idle, " + m.rssAfterMinuteMiB.toFixed(1) +
                  " MiB after the first minute, " + m.rssEndMiB.toFixed(1) + " MiB at the end; one tab's JS heap " +
                  m.heapAfterMinuteMiB.toFixed(2) + " MiB after the first minute, drifting at most " +
                  m.heapMaxDriftMiB.toFixed(2) + " MiB");
    }
  } finally {
    for (const child of children.reverse()) {
      child.kill("SIGTERM");
      await new Promise((resolve) => (child.exitCode !== null ? resolve() : child.once("exit", resolve)));
    }
    fs.rmSync(program.home, { recursive: true, force: true });
  }
})().catch((error) => {
  console.error(error.stack || error);
  for (const child of children) child.kill("SIGKILL");
  process.exit(1);
});
