// Runs a MoveNet graph model with TensorFlow.js on its CPU backend, as an independent judge of
// our own network builder and decoding. Usage:
//   node movenet.js MODEL.json INPUT.rgb [INPUT.rgb ...]
// Each input is the model's square of raw 8-bit RGB pixels, row by row. Prints one JSON list
// per input: 17 rows of [y, x, score] in the model's own units (0..1 of the square).
'use strict';
const fs = require('fs');
const path = require('path');
const tf = require('@tensorflow/tfjs-core');
require('@tensorflow/tfjs-backend-cpu');
const converter = require('@tensorflow/tfjs-converter');

async function main() {
    const [modelPath, ...inputs] = process.argv.slice(2);
    if (!modelPath || inputs.length === 0) {
        console.error('usage: node movenet.js MODEL.json INPUT.rgb [INPUT.rgb ...]');
        process.exit(2);
    }
    await tf.setBackend('cpu');
    const graph = JSON.parse(fs.readFileSync(modelPath, 'utf8'));
    const specs = [];
    const buffers = [];
    for (const group of graph.weightsManifest) {
        specs.push(...group.weights);
        for (const p of group.paths) buffers.push(fs.readFileSync(path.join(path.dirname(modelPath), p)));
    }
    const all = Buffer.concat(buffers);
    const weightData = all.buffer.slice(all.byteOffset, all.byteOffset + all.byteLength);
    const handler = {
        load: async () => ({
            modelTopology: graph.modelTopology,
            format: graph.format,
            generatedBy: graph.generatedBy,
            convertedBy: graph.convertedBy,
            signature: graph.signature,
            weightSpecs: specs,
            weightData,
        }),
    };
    const model = await converter.loadGraphModel(handler);
    const side = graph.signature.inputs[Object.keys(graph.signature.inputs)[0]].tensorShape.dim[1].size | 0;
    const results = [];
    for (const input of inputs) {
        const bytes = fs.readFileSync(input);
        if (bytes.length !== side * side * 3) throw new Error(`${input}: expected ${side * side * 3} bytes`);
        const x = tf.tensor4d(Int32Array.from(bytes), [1, side, side, 3], 'int32');
        const y = model.execute(x);
        const values = Array.from(await y.data());
        tf.dispose([x, y]);
        const rows = [];
        for (let k = 0; k < 17; ++k) rows.push(values.slice(k * 3, k * 3 + 3));
        results.push(rows);
    }
    process.stdout.write(JSON.stringify(results) + '\n');
}

main().catch((e) => {
    console.error(e && e.stack ? e.stack : String(e));
    process.exit(1);
});
