/*
 * Loads a TensorFlow.js graph model from its JSON and weight files, then turns the part of its
 * graph between a given input and given outputs into an OpenCV network. Loading fills the node
 * list, an index from name to position and a table of constants; the lookups and the network
 * builder read these without changing them. The builder starts at each output and walks back
 * through the inputs, adding a layer once that layer's inputs exist. Kernels, biases and resize
 * sizes come from the constants and become layer settings. Failures detected here are thrown as
 * one exception type through a single helper.
 */
#include "ZuruvEri/TfjsGraphModel.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <numeric>
#include <optional>
#include <set>

namespace ZuruvEri {

namespace {

using json = nlohmann::json;

// Marked as not returning, so a function or lambda may end in a call to it without a return value,
// as wholeNumber does.
[[noreturn]] void fail(const std::string& message)
{
    throw TfjsGraphModelError(message);
}

std::string readFile(const std::filesystem::path& path)
{
    // Opened at its end so that the position read below is the file's size; binary mode keeps the
    // bytes as they are on every platform.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in)
        fail("Cannot open the model file " + path.string() + ".");
    // In one read of the measured size: a character at a time took about a second per model.
    const std::streamoff size = in.tellg();
    // The position is -1 when it cannot be determined, and converting that to an unsigned size
    // would ask for an enormous string.
    if (size < 0)
        fail("Cannot read the model file " + path.string() + ".");
    std::string bytes(static_cast<std::size_t>(size), '\0');
    in.seekg(0);
    in.read(bytes.data(), size);
    // A read that stops early would leave zeros at the end of the string, which could pass for
    // weights. An empty file passes, with size and count both 0.
    if (in.gcount() != size)
        fail("Cannot read the model file " + path.string() + ".");
    return bytes;
}

/// A whole number from the model file within [lowest, highest]. JSON floats are accepted only
/// when whole, and every value is range-checked before it becomes an integer, since converting
/// a float beyond the target's range is undefined.
std::int64_t wholeNumber(const json& value, std::int64_t lowest, std::int64_t highest,
                         const std::string& failure)
{
    // The JSON library counts unsigned numbers as integers too, so they are told apart inside.
    // This branch tests the upper bound alone, which is enough while `lowest` is 0 or less, as it
    // is for the callers here.
    if (value.is_number_integer()) {
        if (value.is_number_unsigned()) {
            const auto n = value.get<std::uint64_t>();
            // A negative `highest` is tested first, because as an unsigned number it would become
            // huge and let everything through.
            if (highest < 0 || n > static_cast<std::uint64_t>(highest))
                fail(failure);
            return static_cast<std::int64_t>(n);
        }
        const auto n = value.get<std::int64_t>();
        if (n < lowest || n > highest)
            fail(failure);
        return n;
    }
    if (value.is_number_float()) {
        const double n = value.get<double>();
        // Written as a negated "in range" so that a NaN, which fails every comparison, is refused
        // as well. 3.0 passes and gives 3; 3.5 fails the floor test.
        if (!(n >= static_cast<double>(lowest) && n <= static_cast<double>(highest)) ||
            n != std::floor(n))
            fail(failure);
        return static_cast<std::int64_t>(n);
    }
    // Protocol buffers write 64-bit integers as strings in JSON, so a stride can arrive as "2"
    // instead of 2.
    if (value.is_string()) {
        const auto text = value.get<std::string>();
        std::int64_t n = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
        // The parse must use up the whole text: "2" is accepted, while "2x", "2.5" and "" are
        // refused, as is a number too large for 64 bits.
        if (error != std::errc() || end != text.data() + text.size() || n < lowest || n > highest)
            fail(failure);
        return n;
    }
    fail(failure);
}

// Takes the standard and the URL-safe alphabet, stops at the first padding sign and gives nullopt
// for any other character. "U0FNRQ==" decodes to "SAME".
std::optional<std::string> decodeBase64(std::string_view text)
{
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z')
            return c - 'A';
        if (c >= 'a' && c <= 'z')
            return c - 'a' + 26;
        if (c >= '0' && c <= '9')
            return c - '0' + 52;
        if (c == '+' || c == '-')
            return 62;
        if (c == '/' || c == '_')
            return 63;
        return -1;
    };
    std::string out;
    uint32_t buffer = 0;
    int bits = 0;
    for (char c : text) {
        if (c == '=')
            break;
        int v = value(c);
        if (v < 0)
            return std::nullopt;
        // Each character adds 6 bits, and a byte is taken from the top once 8 are waiting. 'U'
        // (20) and '0' (52) make 1332 in 12 bits; shifted right by 4 that is 83, an 'S', and 4
        // bits wait for the next character. Bits already used drift off the top of the unsigned
        // buffer harmlessly, and fewer than 8 left at the end are dropped.
        buffer = (buffer << 6) | static_cast<uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((buffer >> bits) & 0xFF));
        }
    }
    return out;
}

// The tensor name "node:1" refers to the second output of "node"; "node" and "node:0" to the
// first. Only single-output nodes are translated into layers, so the suffix must be 0.
std::pair<std::string, int> splitTensorName(const std::string& name)
{
    // The last colon counts, and only if digits alone follow it: "a:1" gives {"a", 1}, while "a:b"
    // is a name in itself and gives {"a:b", 0}.
    auto colon = name.rfind(':');
    if (colon == std::string::npos)
        return {name, 0};
    const std::string suffix = name.substr(colon + 1);
    if (suffix.empty() || !std::all_of(suffix.begin(), suffix.end(), ::isdigit))
        return {name, 0};
    // A number past any output is no output of that node: the whole text then names nothing.
    int number = 0;
    const auto [end, error] = std::from_chars(suffix.data(), suffix.data() + suffix.size(), number);
    if (error != std::errc() || end != suffix.data() + suffix.size())
        return {name, 0};
    return {name.substr(0, colon), number};
}

// Accumulates in 64 bits although the sides are ints. An empty shape, a scalar, gives 1, and a
// side of 0 gives 0.
int64_t product(const std::vector<int>& shape)
{
    return std::accumulate(shape.begin(), shape.end(), int64_t{1},
                           [](int64_t a, int b) { return a * b; });
}

// Weight files are named by the model file; a name that leaves the model's folder is refused.
std::filesystem::path weightPath(const std::filesystem::path& folder, const std::string& name)
{
    const std::filesystem::path relative(name);
    // A path with a root would replace the folder when joined to it, instead of being placed under
    // it.
    if (name.empty() || relative.is_absolute() || relative.has_root_name())
        fail("The model names an unusable weight file \"" + name + "\".");
    // Compared part by part, so "sub/../../x" is refused while a file called "a..b" is allowed.
    for (const auto& part : relative)
        if (part == "..")
            fail("The model names a weight file outside its folder: \"" + name + "\".");
    return folder / relative;
}

// Reads one weight at `cursor` and moves it past the bytes used, so calls must follow the
// manifest's order. The result is float32 or int32, whatever narrower form the file stores; for
// quantised weights the bytes taken depend on the stored type.
TfjsGraphModel::Tensor decodeWeight(const json& entry, const char*& cursor, const char* end)
{
    TfjsGraphModel::Tensor tensor;
    constexpr int64_t largest = int64_t{1} << 28;
    int64_t count = 1;
    for (const auto& d : entry.at("shape")) {
        // With a side of at most 2^24 and a count of at most 2^28 before each multiplication, the
        // product stays within 2^52 and cannot overflow. The limit on the count also lets it fit
        // the matrix's int column number.
        const int64_t size =
            wholeNumber(d, 0, 1 << 24, "The model declares a weight of unusable shape.");
        tensor.shape.push_back(static_cast<int>(size));
        // Checked as it grows: a product of many large sides would wrap round to a small one.
        count *= size;
        if (count > largest)
            fail("The model declares a weight that is too large.");
    }
    const std::string dtype = entry.at("dtype").get<std::string>();
    const int rows = 1, cols = static_cast<int>(count);
    // A side of 0 holds nothing, and an empty matrix has no data to copy into.
    if (count == 0) {
        if (dtype != "int32" && dtype != "float32")
            fail("The model holds a weight of type " + dtype + ", which is not supported.");
        // The element type is kept even with no elements, because users of the tensor test its
        // depth.
        tensor.data.create(rows, 0, dtype == "int32" ? CV_32S : CV_32F);
        return tensor;
    }

    auto take = [&](size_t bytes) {
        // Compared as the number of bytes left, before the cursor moves, so no pointer beyond the
        // end of the buffer is ever formed.
        if (static_cast<size_t>(end - cursor) < bytes)
            fail("The model's weight file is shorter than its manifest.");
        const char* at = cursor;
        cursor += bytes;
        return at;
    };

    if (dtype == "int32") {
        tensor.data.create(rows, cols, CV_32S);
        std::memcpy(tensor.data.data, take(count * 4), count * 4);
        return tensor;
    }
    if (dtype != "float32")
        fail("The model holds a weight of type " + dtype + ", which is not supported.");

    tensor.data.create(rows, cols, CV_32F);
    auto* out = tensor.data.ptr<float>();
    if (!entry.contains("quantization")) {
        std::memcpy(out, take(count * 4), count * 4);
        return tensor;
    }
    const json& q = entry.at("quantization");
    const std::string stored = q.at("dtype").get<std::string>();
    if (stored == "float16") {
        // Copied into a matrix of its own first, which gives the half floats proper alignment
        // wherever they begin in the file, and then widened to 32 bits.
        cv::Mat half(rows, cols, CV_16F);
        std::memcpy(half.data, take(count * 2), count * 2);
        half.convertTo(tensor.data, CV_32F);
    } else if (stored == "uint8" || stored == "uint16") {
        // Quantised values are restored as stored * scale + min: with scale 0.5 and min -1, a
        // stored 4 becomes 1.
        const float scale = q.at("scale").get<float>();
        const float minimum = q.at("min").get<float>();
        if (stored == "uint8") {
            const auto* in = reinterpret_cast<const uint8_t*>(take(count));
            for (int64_t i = 0; i < count; ++i)
                out[i] = static_cast<float>(in[i]) * scale + minimum;
        } else {
            const char* in = take(count * 2);
            for (int64_t i = 0; i < count; ++i) {
                uint16_t v;
                // Copied out byte by byte rather than read through a uint16_t pointer, since a
                // preceding uint8 weight of odd length leaves this one at an odd address.
                std::memcpy(&v, in + i * 2, 2);
                out[i] = static_cast<float>(v) * scale + minimum;
            }
        }
    } else {
        fail("The model holds weights quantised as " + stored + ", which is not supported.");
    }
    return tensor;
}

// A missing attribute, or a list without integers, gives an empty vector, so the caller chooses
// the default. An attribute without a "list" throws a JSON exception, which buildNet turns into a
// model error.
std::vector<int> intList(const TfjsGraphModel::Node& node, const std::string& key)
{
    std::vector<int> values;
    if (!node.attributes.contains(key))
        return values;
    const json& list = node.attributes.at(key).at("list");
    if (list.contains("i"))
        for (const auto& v : list.at("i"))
            values.push_back(static_cast<int>(
                wholeNumber(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max(),
                            "The model holds a malformed layer setting \"" + key + "\".")));
    return values;
}

bool boolAttribute(const TfjsGraphModel::Node& node, const std::string& key, bool fallback)
{
    if (!node.attributes.contains(key))
        return fallback;
    return node.attributes.at(key).value("b", fallback);
}

std::vector<std::string> textList(const TfjsGraphModel::Node& node, const std::string& key)
{
    std::vector<std::string> values;
    if (!node.attributes.contains(key))
        return values;
    const json& list = node.attributes.at(key).at("list");
    // An entry that is not valid Base64 becomes an empty string rather than being dropped;
    // buildNet then refuses it as an unknown fused operation.
    if (list.contains("s"))
        for (const auto& v : list.at("s"))
            values.push_back(decodeBase64(v.get<std::string>()).value_or(""));
    return values;
}

} // namespace

int64_t TfjsGraphModel::Tensor::elementCount() const
{
    return product(shape);
}

// The index counts elements in row-major order and is not checked, so it must lie in [0,
// elementCount()). Integers beyond 2^24 may be rounded by the conversion to float.
float TfjsGraphModel::Tensor::floatAt(int64_t index) const
{
    if (data.depth() == CV_32S)
        return static_cast<float>(data.ptr<int32_t>()[index]);
    return data.ptr<float>()[index];
}

// An absent attribute, one that holds no text and one that is not valid Base64 all give an empty
// string, so callers cannot tell these cases apart.
std::string TfjsGraphModel::textAttribute(const Node& node, const std::string& key)
{
    if (!node.attributes.contains(key))
        return {};
    const json& value = node.attributes.at(key);
    if (!value.contains("s"))
        return {};
    return decodeBase64(value.at("s").get<std::string>()).value_or("");
}

TfjsGraphModel TfjsGraphModel::load(const std::filesystem::path& jsonPath)
{
    TfjsGraphModel model;
    json document;
    try {
        // Only JSON errors are caught here; a failure to read the file passes through with its own
        // message.
        document = json::parse(readFile(jsonPath));
    } catch (const json::exception&) {
        fail("The model file " + jsonPath.string() + " is not valid JSON.");
    }

    // The handlers below cover JSON exceptions and the two that std::stoi throws. The errors
    // raised by fail() are of neither kind, so their more exact messages leave this block
    // unchanged.
    try {
        if (document.value("format", std::string()) != "graph-model")
            fail("The file " + jsonPath.string() + " is not a TensorFlow.js graph model.");
        model.generatedBy_ = document.value("generatedBy", std::string());

        for (const auto& n : document.at("modelTopology").at("node")) {
            Node node;
            node.name = n.at("name").get<std::string>();
            node.op = n.at("op").get<std::string>();
            if (n.contains("input"))
                for (const auto& input : n.at("input"))
                    node.inputs.push_back(input.get<std::string>());
            node.attributes = n.value("attr", json::object());
            // The index is taken before the node is appended, so the current size is its future
            // position. If a name occurs twice, both nodes stay in the list and lookups by name
            // find the later one.
            model.nodeIndex_[node.name] = model.nodes_.size();
            model.nodes_.push_back(std::move(node));
        }

        if (document.contains("signature") && document.at("signature").contains("inputs")) {
            const json& inputs = document.at("signature").at("inputs");
            // A JSON object is kept sorted by key, so the first input is the first by name. A
            // dimension without a size is recorded as -1.
            if (!inputs.empty())
                for (const auto& d : inputs.begin()->at("tensorShape").at("dim"))
                    model.inputShape_.push_back(std::stoi(d.value("size", std::string("-1"))));
        }

        const std::filesystem::path folder = jsonPath.parent_path();
        // Far more than any network of this kind (MoveNet Thunder holds 12 MB); sizes are
        // checked before reading, so that a hostile manifest cannot exhaust the memory.
        constexpr std::uintmax_t largestTotal = std::uintmax_t{1} << 30;
        std::uintmax_t total = 0;
        for (const auto& group : document.at("weightsManifest")) {
            // The files of one group are joined before decoding, because a weight may begin in one
            // file and end in the next.
            std::string bytes;
            for (const auto& p : group.at("paths")) {
                const auto path = weightPath(folder, p.get<std::string>());
                std::error_code error;
                const std::uintmax_t size = std::filesystem::file_size(path, error);
                // `total` never exceeds the limit, so the subtraction cannot wrap round. If the
                // size cannot be found, readFile below is left to report the problem. The total
                // runs across all groups, not per group.
                if (!error && size > largestTotal - total)
                    fail("The model's weight files are too large.");
                total += error ? 0 : size;
                bytes += readFile(path);
            }
            const char* cursor = bytes.data();
            const char* end = bytes.data() + bytes.size();
            // One cursor runs through the whole group: each weight starts where the one before it
            // ended, since the manifest gives no offsets here.
            for (const auto& entry : group.at("weights"))
                model.constants_[entry.at("name").get<std::string>()] =
                    decodeWeight(entry, cursor, end);
            // Bytes left over mean that the manifest and the files disagree, in which case the
            // weights already decoded may have been cut at the wrong places.
            if (cursor != end)
                fail("The model's weight file is longer than its manifest.");
        }
    } catch (const json::exception&) {
        fail("The model file " + jsonPath.string() + " is malformed.");
    } catch (const std::invalid_argument&) {
        fail("The model file " + jsonPath.string() + " is malformed.");
    } catch (const std::out_of_range&) {
        fail("The model file " + jsonPath.string() + " is malformed.");
    }
    return model;
}

// The output number is ignored, so "x", "x:0" and "x:1" find the same node. The pointer refers to
// an element of this model's own list and must not outlive it.
const TfjsGraphModel::Node* TfjsGraphModel::node(const std::string& name) const
{
    auto it = nodeIndex_.find(splitTensorName(name).first);
    return it == nodeIndex_.end() ? nullptr : &nodes_[it->second];
}

// `name` is to be given without a suffix: "x" matches the inputs "x" and "x:0", but "x:0" would
// not match an input written "x". The scan covers all nodes on every call.
std::vector<const TfjsGraphModel::Node*> TfjsGraphModel::consumers(const std::string& name) const
{
    std::vector<const Node*> found;
    for (const auto& n : nodes_)
        for (const auto& input : n.inputs)
            if (input == name || input == name + ":0") {
                found.push_back(&n);
                // A node that takes the tensor twice, such as x + x, is listed once.
                break;
            }
    return found;
}

const TfjsGraphModel::Tensor* TfjsGraphModel::constant(const std::string& name) const
{
    auto it = constants_.find(splitTensorName(name).first);
    return it == constants_.end() ? nullptr : &it->second;
}

namespace {

// Four times deeper than any network of this kind (MoveNet's longest path is 122 layers). Each
// level is one frame of the translation, which with the sanitizers' redzones is over 8 KiB, so
// the bound also keeps a hostile chain far from the end of a thread's stack.
constexpr size_t maximumDepth = 512;

// TensorFlow keeps convolution kernels as (height, width, in, out), depthwise ones as
// (height, width, channels, multiplier); OpenCV wants (out, in / group, height, width).
cv::Mat kernelBlob(const TfjsGraphModel::Tensor& weights, bool depthwise)
{
    // Needs a four-sided float tensor with no side of 0; buildNet checks both before calling.
    const int kh = weights.shape[0], kw = weights.shape[1];
    const int in = weights.shape[2], last = weights.shape[3];
    // A depthwise kernel makes `last` outputs from each input channel, and each sees that one
    // channel: (3, 3, 8, 1) becomes (8, 1, 3, 3). An ordinary (3, 3, 3, 32) becomes (32, 3, 3, 3).
    const int out = depthwise ? in * last : last;
    const int inPerGroup = depthwise ? 1 : in;
    const std::array<int, 4> sizes{out, inPerGroup, kh, kw};
    cv::Mat blob(4, sizes.data(), CV_32F);
    const float* src = weights.data.ptr<float>();
    float* dst = blob.ptr<float>();
    for (int y = 0; y < kh; ++y)
        for (int x = 0; x < kw; ++x)
            for (int i = 0; i < in; ++i)
                for (int j = 0; j < last; ++j) {
                    // Both layouts are row-major, so only the order of the indices changes. In an
                    // ordinary (3, 3, 3, 32) kernel, y=1, x=2, i=1, j=4 is read at
                    // ((1*3+2)*3+1)*32+4 = 516 and written at ((4*3+1)*3+1)*3+2 = 122.
                    const float v = src[((y * kw + x) * in + i) * last + j];
                    if (depthwise)
                        dst[((i * last + j) * kh + y) * kw + x] = v;
                    else
                        dst[((j * in + i) * kh + y) * kw + x] = v;
                }
    return blob;
}

} // namespace

cv::dnn::Net TfjsGraphModel::buildNet(const std::string& inputName,
                                      const std::vector<std::string>& outputNames) const
{
    cv::dnn::Net net;
    net.setInputsNames({inputName});

    // Where each translated tensor comes out: layer id and output number.
    std::map<std::string, std::pair<int, int>> produced;
    // Layer 0 is the network's own input layer. Registering it first makes the walk stop at this
    // tensor, so nodes before it are never visited and need not be translatable.
    produced[splitTensorName(inputName).first] = {0, 0};
    std::set<std::string> visiting;

    // The kernel must be a constant under that very name, since its values are copied into the
    // layer now rather than computed by the network.
    auto requireFloat4 = [&](const Node& n, const std::string& name) -> const Tensor& {
        const Tensor* t = constant(name);
        if (!t || t->shape.size() != 4 || t->data.depth() != CV_32F)
            fail("The node " + n.name + " has no usable kernel.");
        return *t;
    };
    auto requireNhwc = [&](const Node& n) {
        // A missing format counts as NHWC, TensorFlow's default. The strides and dilations below
        // are read by position on that assumption.
        const std::string format = textAttribute(n, "data_format");
        if (!format.empty() && format != "NHWC")
            fail("The node " + n.name + " uses the data format " + format + ".");
    };

    // Layers are added after their inputs: OpenCV wants every connection to point forward.
    std::function<std::pair<int, int>(const std::string&)> translate;
    auto connect = [&](std::pair<int, int> from, int layer, int inputNumber) {
        net.connect(from.first, from.second, layer, inputNumber);
    };

    // Returns where a tensor comes out, translating its node first if that has not been done.
    // Results are remembered in `produced`, so a tensor feeding two branches yields one layer with
    // two connections.
    translate = [&](const std::string& tensorName) -> std::pair<int, int> {
        const auto [nodeName, outputNumber] = splitTensorName(tensorName);
        if (auto it = produced.find(nodeName); it != produced.end())
            return it->second;
        if (outputNumber != 0)
            fail("The tensor " + tensorName + " cannot be translated.");
        const Node* found = node(nodeName);
        if (!found)
            fail("The model has no node " + nodeName + ".");
        const Node& n = *found;
        // `visiting` holds the nodes between the output and this one. With a fed by b and b fed by
        // a, the second arrival at a finds it already there; without this test the calls would
        // never end.
        if (!visiting.insert(n.name).second)
            fail("The model's graph has a cycle at " + n.name + ".");
        // Each step down the graph is a call; a hostile chain must not exhaust the stack.
        if (visiting.size() > maximumDepth)
            fail("The model's graph is too deep at " + n.name + ".");

        auto addLayer = [&](const std::string& name, const std::string& type,
                            cv::dnn::LayerParams& params) {
            params.name = name;
            params.type = type;
            return net.addLayer(name, type, params);
        };
        // One layer for one input and an optional fused activation after it; the last layer
        // carries the node's name so that outputs are found by it.
        auto finish = [&](int layer, const std::string& activation) {
            // Without an activation the given layer already bears the node's name. With one, the
            // caller has named it "<node>/conv", which leaves the plain name free for the
            // activation added here.
            if (activation.empty())
                return layer;
            cv::dnn::LayerParams act;
            if (activation == "Relu") {
                const int id = addLayer(n.name, "ReLU", act);
                net.connect(layer, 0, id, 0);
                return id;
            }
            if (activation == "Relu6") {
                act.set("min_value", 0.0f);
                act.set("max_value", 6.0f);
                const int id = addLayer(n.name, "ReLU6", act);
                net.connect(layer, 0, id, 0);
                return id;
            }
            fail("The node " + n.name + " fuses " + activation + ", which is not supported.");
        };

        int layer = -1;
        const std::string& op = n.op;
        // Adds no layer: the node becomes another name for its input's result, and whatever uses
        // it connects straight to the layer behind it.
        if (op == "Identity") {
            if (n.inputs.empty())
                fail("The node " + n.name + " has no input.");
            auto result = translate(n.inputs[0]);
            produced[n.name] = result;
            visiting.erase(n.name);
            return result;
        } else if (op == "_FusedConv2D" || op == "Conv2D" || op == "FusedDepthwiseConv2dNative" ||
                   op == "DepthwiseConv2dNative") {
            requireNhwc(n);
            const bool depthwise = op.find("Depthwise") != std::string::npos;
            if (n.inputs.size() < 2)
                fail("The node " + n.name + " lacks its kernel.");
            const Tensor& weights = requireFloat4(n, n.inputs[1]);

            std::vector<std::string> fused = textList(n, "fused_ops");
            bool bias = false;
            std::string activation;
            // Accepts an optional bias followed by at most one activation, the order in which the
            // layers below apply them. "BiasAdd", "Relu6" passes; "Relu", "BiasAdd" is refused,
            // because the bias would then be added before the activation instead of after it.
            for (const auto& f : fused) {
                if (f == "BiasAdd" && !bias && activation.empty())
                    bias = true;
                else if ((f == "Relu" || f == "Relu6") && activation.empty())
                    activation = f;
                else
                    fail("The node " + n.name + " fuses " + f + ", which is not supported.");
            }
            const std::string padding = textAttribute(n, "padding");
            if (padding != "SAME" && padding != "VALID")
                fail("The node " + n.name + " uses the padding \"" + padding +
                     "\", which is not supported.");
            std::vector<int> strides = intList(n, "strides");
            std::vector<int> dilations = intList(n, "dilations");
            // The four values stand for batch, height, width and channels. Only the middle two
            // have a counterpart in the layer, so the outer two must be 1.
            if (strides.empty())
                strides = {1, 1, 1, 1};
            if (dilations.empty())
                dilations = {1, 1, 1, 1};
            if (strides.size() != 4 || dilations.size() != 4 || strides[0] != 1 ||
                strides[3] != 1 || dilations[0] != 1 || dilations[3] != 1 || strides[1] < 1 ||
                strides[2] < 1 || dilations[1] < 1 || dilations[2] < 1)
                fail("The node " + n.name + " has unusable strides or dilations.");
            // A weight with a side of 0 loads without error, so it has to be refused here, before
            // its elements are rearranged.
            if (weights.shape[0] < 1 || weights.shape[1] < 1 || weights.shape[2] < 1 ||
                weights.shape[3] < 1)
                fail("The node " + n.name + " has an empty kernel.");

            cv::dnn::LayerParams conv;
            cv::Mat kernel = kernelBlob(weights, depthwise);
            const int outputs = kernel.size[0];
            conv.set("kernel_h", weights.shape[0]);
            conv.set("kernel_w", weights.shape[1]);
            conv.set("stride_h", strides[1]);
            conv.set("stride_w", strides[2]);
            conv.set("dilation_h", dilations[1]);
            conv.set("dilation_w", dilations[2]);
            // TensorFlow's SAME puts the odd pixel of padding after the image, not before;
            // OpenCV computes the same split from pad_mode, a fixed symmetric pad would not.
            conv.set("pad_mode", padding);
            conv.set("num_output", outputs);
            // One group per input channel keeps the channels apart; the kernel's second side of 1
            // matches this. An ordinary convolution is a single group.
            conv.set("group", depthwise ? weights.shape[2] : 1);
            conv.set("bias_term", bias);
            // OpenCV expects the kernel as the first blob and the bias, when bias_term is set, as
            // the second.
            conv.blobs.push_back(kernel);
            if (bias) {
                if (n.inputs.size() < 3)
                    fail("The node " + n.name + " lacks its bias.");
                const Tensor* b = constant(n.inputs[2]);
                // One bias value is needed for each output channel, counted after the depthwise
                // multiplier has been applied.
                if (!b || b->elementCount() != outputs || b->data.depth() != CV_32F)
                    fail("The node " + n.name + " has no usable bias.");
                // Reshaping alone would share the model's memory; the clone gives the network its
                // own copy.
                conv.blobs.push_back(b->data.reshape(1, 1).clone());
            }
            const auto source = translate(n.inputs[0]);
            layer = addLayer(activation.empty() ? n.name : n.name + "/conv", "Convolution", conv);
            connect(source, layer, 0);
            layer = finish(layer, activation);
        } else if (op == "AddV2" || op == "Add") {
            // Each operand has to come from a layer. A constant has none to connect, so adding one
            // is refused here.
            if (n.inputs.size() != 2 || constant(n.inputs[0]) || constant(n.inputs[1]))
                fail("The node " + n.name + " adds something other than two tensors.");
            // Both branches are completed before the sum is added. Where they meet further up, as
            // in a residual block, the second finds the shared layers in `produced`.
            const auto first = translate(n.inputs[0]);
            const auto second = translate(n.inputs[1]);
            cv::dnn::LayerParams sum;
            sum.set("operation", "sum");
            layer = addLayer(n.name, "Eltwise", sum);
            connect(first, layer, 0);
            connect(second, layer, 1);
        } else if (op == "ResizeBilinear") {
            const Tensor* size = n.inputs.size() == 2 ? constant(n.inputs[1]) : nullptr;
            // The size is read while the network is being built, so it must be a constant of two
            // int32 values, height first: {16, 32} gives 16 rows and 32 columns.
            if (!size || size->elementCount() != 2 || size->data.depth() != CV_32S)
                fail("The node " + n.name + " has no fixed output size.");
            cv::dnn::LayerParams resize;
            resize.set("interpolation", "bilinear");
            resize.set("height", size->data.ptr<int32_t>()[0]);
            resize.set("width", size->data.ptr<int32_t>()[1]);
            // These two flags decide how output pixels map to input positions, so they are passed
            // on as the model has them; an absent one counts as false.
            resize.set("align_corners", boolAttribute(n, "align_corners", false));
            resize.set("half_pixel_centers", boolAttribute(n, "half_pixel_centers", false));
            const auto source = translate(n.inputs[0]);
            layer = addLayer(n.name, "Resize", resize);
            connect(source, layer, 0);
        } else if (op == "Sigmoid" || op == "Relu" || op == "Relu6") {
            if (n.inputs.size() != 1)
                fail("The node " + n.name + " needs one input.");
            cv::dnn::LayerParams p;
            if (op == "Relu6") {
                p.set("min_value", 0.0f);
                p.set("max_value", 6.0f);
            }
            const auto source = translate(n.inputs[0]);
            layer = addLayer(n.name,
                             op == "Sigmoid" ? "Sigmoid" : (op == "Relu" ? "ReLU" : "ReLU6"), p);
            connect(source, layer, 0);
        } else {
            fail("The node " + n.name + " (" + op + ") cannot be translated.");
        }
        produced[n.name] = {layer, 0};
        // Taken off the path once finished, so that the size of `visiting` measures the depth of
        // the current path. Otherwise the depth limit would become a limit on the total number of
        // nodes.
        visiting.erase(n.name);
        return {layer, 0};
    };

    try {
        // The outputs share `produced`, so layers common to several of them are built once. Nodes
        // that no output depends on are never looked at.
        for (const auto& output : outputNames) {
            translate(output);
            const Node* n = node(output);
            // An Identity node adds no layer, so the network would have nothing under this name
            // for the caller to ask for.
            if (n && n->op == "Identity")
                fail("The output " + output + " must name a computing node.");
        }
    } catch (const json::exception&) {
        fail("The model's graph is malformed.");
    } catch (const std::invalid_argument&) {
        fail("The model's graph is malformed.");
    } catch (const std::out_of_range&) {
        fail("The model's graph is malformed.");
    }
    return net;
}

} // namespace ZuruvEri
