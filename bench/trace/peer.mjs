// Times the peer tracer on the benchmark's raw RGBA images and writes its SVGs.
// Usage: node peer.mjs MANIFEST.json OUT_DIR REPETITIONS
// Prints {"<name>.<mode>": median_milliseconds, ...}.
import { readFileSync, writeFileSync } from "node:fs";
import { ColorMode, Hierarchical, PathSimplifyMode, vectorizeRawSync } from "@neplex/vectorizer";

const [manifestPath, outDir, repsText] = process.argv.slice(2);
const manifest = JSON.parse(readFileSync(manifestPath, "utf8"));
const reps = Number(repsText || 5);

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

const medians = {};
for (const image of manifest) {
  const pixels = readFileSync(image.raw);
  for (const mode of ["colour", "bw"]) {
    const times = [];
    let svg = "";
    for (let i = 0; i < reps; i++) {
      const start = process.hrtime.bigint();
      svg = vectorizeRawSync(pixels, { width: image.width, height: image.height }, config(mode === "colour"));
      times.push(Number(process.hrtime.bigint() - start) / 1e6);
    }
    times.sort((a, b) => a - b);
    medians[`${image.name}.${mode}`] = times[Math.floor(times.length / 2)];
    writeFileSync(`${outDir}/${image.name}.${mode}.peer.svg`, svg);
  }
}
console.log(JSON.stringify(medians));
