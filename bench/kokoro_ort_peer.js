// The onnxruntime side of the Kokoro synthesis benchmark: loads the ONNX export and, per "run" line
// read, synthesises every chunk once, answering with the time in milliseconds and the samples made.
// Chunks are <folder>/<chunk>.ids (int32), .voice (float32) and .frames (int64), as the export wrote
// them. onnxruntime-node is found through NODE_PATH.
const ort = require('onnxruntime-node');
const fs = require('fs');
const path = require('path');
const readline = require('readline');

const [modelPath, threads, folder, ...chunkNames] = process.argv.slice(2);
const options = { intraOpNumThreads: Number(threads), interOpNumThreads: 1, executionMode: 'sequential' };

// A file's bytes copied into a fresh, aligned buffer.
const bytes = (name) => new Uint8Array(fs.readFileSync(path.join(folder, name))).buffer;

const chunks = chunkNames.map((chunk) => {
    const ids = BigInt64Array.from(new Int32Array(bytes(chunk + '.ids')), (id) => BigInt(id));
    const frames = new BigInt64Array(bytes(chunk + '.frames'));
    const voice = new Float32Array(bytes(chunk + '.voice'));
    return {
        input_ids: new ort.Tensor('int64', ids, [1, ids.length]),
        ref_s: new ort.Tensor('float32', voice, [1, voice.length]),
        random_phases: new ort.Tensor('float32', new Float32Array(9), [9]),
        frame_tokens: new ort.Tensor('int64', frames, [frames.length]),
    };
});

(async () => {
    const session = await ort.InferenceSession.create(modelPath, options);
    process.stdout.write('ready\n');
    for await (const line of readline.createInterface({ input: process.stdin })) {
        if (line !== 'run')
            break;
        const start = process.hrtime.bigint();
        let samples = 0;
        for (const feeds of chunks)
            samples += (await session.run(feeds)).audio.data.length;
        process.stdout.write((Number(process.hrtime.bigint() - start) / 1e6).toFixed(3) + ' ' + samples + '\n');
    }
    process.exit(0);
})();
