// The onnxruntime side of the diarisation benchmark: loads the ONNX exports and runs one inference per
// line read ("seg" or "emb"), answering with its time in milliseconds. onnxruntime-node is found
// through NODE_PATH.
const ort = require('onnxruntime-node');
const readline = require('readline');

const [segmentationPath, embeddingPath, threads] = process.argv.slice(2);
const options = { intraOpNumThreads: Number(threads), interOpNumThreads: 1, executionMode: 'sequential' };

(async () => {
    const segmentation = await ort.InferenceSession.create(segmentationPath, options);
    const embedding = await ort.InferenceSession.create(embeddingPath, options);
    const audio = new ort.Tensor('float32', Float32Array.from({ length: 160000 }, (_, i) => 0.3 * Math.sin(i * 0.05) + 0.1 * Math.sin(i * 0.91)), [1, 1, 160000]);
    const features = new ort.Tensor('float32', Float32Array.from({ length: 998 * 80 }, (_, i) => Math.sin(i * 0.37)), [1, 998, 80]);
    const weights = new ort.Tensor('float32', new Float32Array(589).fill(1), [1, 589]);
    process.stdout.write('ready\n');
    for await (const line of readline.createInterface({ input: process.stdin })) {
        const start = process.hrtime.bigint();
        if (line === 'seg')
            await segmentation.run({ audio });
        else if (line === 'emb')
            await embedding.run({ fbank_features: features, weights });
        else
            break;
        process.stdout.write((Number(process.hrtime.bigint() - start) / 1e6).toFixed(3) + '\n');
    }
    process.exit(0);
})();
