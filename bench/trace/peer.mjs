// Times the peer tracer once on each of the benchmark's raw RGBA images (after
// one untimed warm-up trace) and writes its SVGs; compare.py runs it in
// alternating rounds with our tracer.
// Usage: node peer.mjs MANIFEST.json OUT_DIR [MODES, default "colour,bw"]
// Prints {"<name>.<mode>": [wall milliseconds, CPU milliseconds], ...}.
import { readFileSync, writeFileSync } from "node:fs";
import { ColorMode, Hierarchical, PathSimplifyMode, vectorizeRawSync } from "@neplex/vectorizer";

const [manifestPath, outDir, modesText] = process.argv.slice(2);
const manifest = JSON.parse(readFileSync(manifestPath, "utf8"));
const modes = (modesText || "colour,bw").split(",");

// The tracer settings of the program, as the peer names them.
function config(colour) {
  return {
    colorMode: colour ? ColorMode.Color : ColorMode.Binary,
    hierarchical: Hierarchical.Stacked,
    mode: PathSimplifyMode.Spline,
    filterSpeckle: 4,
    colorPrecision: 6,
    layerDifference: 16,
    cornerThreshold: 60,
    lengthThreshold: 4.0,
    maxIterations: 10,
    spliceThreshold: 45,
    pathPrecision: 2,
  };
}

// Warm-up: a small opaque picture, white above and black below, in both modes.
const small = Buffer.alloc(32 * 32 * 4, 255);
for (let i = 16 * 32; i < 32 * 32; i++) small.fill(0, i * 4, i * 4 + 3);
for (const colour of [true, false]) vectorizeRawSync(small, { width: 32, height: 32 }, config(colour));

const times = {};
for (const image of manifest) {
  const pixels = readFileSync(image.raw);
  for (const mode of modes) {
    const start = process.hrtime.bigint();
    const cpu = process.cpuUsage();
    const svg = vectorizeRawSync(pixels, { width: image.width, height: image.height }, config(mode === "colour"));
    const used = process.cpuUsage(cpu);
    times[`${image.name}.${mode}`] = [Number(process.hrtime.bigint() - start) / 1e6, (used.user + used.system) / 1e3];
    writeFileSync(`${outDir}/${image.name}.${mode}.peer.svg`, svg);
  }
}
console.log(JSON.stringify(times));
