// The onnxruntime side of the online diariser benchmark: the same 10 s windows and the same speaker
// embeddings as the diariser, on ONNX exports of the same networks. Reads raw 32-bit float audio, and
// for each line "run" answers "<milliseconds> <windows> <embeddings>". onnxruntime-node is found
// through NODE_PATH.
const fs = require('fs');
const ort = require('onnxruntime-node');
const readline = require('readline');

const [segmentationPath, embeddingPath, threads, audioPath] = process.argv.slice(2);
const options = { intraOpNumThreads: Number(threads), interOpNumThreads: 1, executionMode: 'sequential' };
const WINDOW = 160000, FRAMES = 589, CLASSES = 7, MIN_ACTIVITY = 10;
const SPEAKERS = [[], [0], [1], [2], [0, 1], [0, 2], [1, 2]];

function activity(segments) {
    const frames = [];
    for (let f = 0; f < FRAMES; ++f) {
        let best = 0;
        for (let c = 1; c < CLASSES; ++c)
            if (segments[f * CLASSES + c] > segments[f * CLASSES + best])
                best = c;
        const row = [0, 0, 0];
        for (const s of SPEAKERS[best])
            row[s] = 1;
        frames.push(row);
    }
    return frames;
}

async function diarize(segmentation, embedding, samples) {
    let windows = 0, embeddings = 0;
    const window = new Float32Array(WINDOW);
    for (let start = 0; start < samples.length; start += WINDOW) {
        window.fill(0);
        window.set(samples.subarray(start, Math.min(samples.length, start + WINDOW)));
        const audio = new ort.Tensor('float32', window, [1, 1, WINDOW]);
        const frames = activity((await segmentation.run({ audio })).segments.data);
        ++windows;
        for (let s = 0; s < 3; ++s) {
            const mask = new Float32Array(FRAMES);
            let sum = 0;
            frames.forEach((row, f) => {
                if (row[0] + row[1] + row[2] < 2) {
                    mask[f] = row[s];
                    sum += row[s];
                }
            });
            if (sum < MIN_ACTIVITY)
                continue;
            await embedding.run({ waveform: new ort.Tensor('float32', window, [1, WINDOW]),
                                  mask: new ort.Tensor('float32', mask, [1, FRAMES]) });
            ++embeddings;
        }
    }
    return [windows, embeddings];
}

(async () => {
    const segmentation = await ort.InferenceSession.create(segmentationPath, options);
    const embedding = await ort.InferenceSession.create(embeddingPath, options);
    const bytes = fs.readFileSync(audioPath);
    const samples = new Float32Array(bytes.buffer, bytes.byteOffset, bytes.length / 4);
    process.stdout.write('ready\n');
    for await (const line of readline.createInterface({ input: process.stdin })) {
        if (line !== 'run')
            break;
        const start = process.hrtime.bigint();
        const [windows, embeddings] = await diarize(segmentation, embedding, samples);
        const ms = Number(process.hrtime.bigint() - start) / 1e6;
        process.stdout.write(`${ms.toFixed(1)} ${windows} ${embeddings}\n`);
    }
    process.exit(0);
})();
