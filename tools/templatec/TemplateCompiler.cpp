/*
 * Compiles a JSON template source into the byte form TemplateWriter produces, following the
 * interpreter's slots so that a source that would fail or overrun memory at run time is refused at
 * build time. compileText parses with a callback that rejects duplicate keys and hands the tree to
 * a Compilation. The Compilation reads the header and numbers the slots, flattens repeat blocks
 * with $-substitution into one op list, then emits each op through the writer while tracking
 * whether each slot is filled and its pixel size. After every op the filled slots are summed
 * against the pixel budget; at the end every frame must be drawn and sized like frame 1.
 * dependencyRule formats a make-style rule.
 */
#include "tools/templatec/TemplateCompiler.h"

#include "tools/templatec/TemplateLimits.h"
#include "tools/templatec/TemplateWriter.h"

#include "kit/foundation/FileUtil.h"
#include "kit/imagecodec/ImageCodec.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <sstream>

namespace templatec {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// expandRepeat refuses a block reached at depth 4, so at most four repeat blocks nest inside one
// another.
constexpr int kMaxRepeatDepth = 4;

/// What the compiler knows of one slot while it follows the ops: empty, or a picture of a size.
struct SlotState {
    // An unfilled slot is what read() turns into a face-sized picture, as the interpreter does.
    bool filled {false};
    int width {0};
    int height {0};
};

struct ExpandedOp {
    json op;
    std::string origin; // where a repeated op came from, for messages
};

// Allowed argument names for each op besides "op" and "comment"; emit refuses any other key, and
// an op name missing here is unknown. Built once, on first use.
const std::map<std::string, std::set<std::string>>& opKeys() {
    static const std::map<std::string, std::set<std::string>> keys {
        {"copy", {"dst", "src"}},
        {"free", {"slot"}},
        {"picture", {"dst", "file"}},
        {"mask", {"dst", "src", "mask"}},
        {"composite", {"dst", "over", "base", "x", "y"}},
        {"scale", {"dst", "src", "size", "flag"}},
        {"rotate", {"slot", "angle"}},
        {"nop", {}},
        {"face", {"dst", "image"}},
    };
    return keys;
}

// Only a regular file is read, and no more than the cap: a device, a FIFO or a folder named as
// a source or a picture is refused without blocking or reading without end.
Result<std::vector<uint8_t>> readInput(const fs::path& path, uint64_t maxBytes, const std::string& label) {
    // The error codes of the read are turned into messages: EINVAL for a path that is not a
    // regular file, EFBIG for one above the cap, anything else with its own message.
    auto bytes = FileUtil::readRegularFile(path, maxBytes);
    if (bytes) return bytes;
    if (bytes.error().code == EINVAL) return makeError("templatec", label + " is not a regular file");
    if (bytes.error().code == EFBIG)
        return makeError("templatec", label + " is larger than " + std::to_string(maxBytes) + " bytes");
    return makeError("templatec", label + " cannot be read: " + bytes.error().message);
}

// The picture read as the interpreter reads it, with the kit's decoders: the header first, so
// that a picture above the pixel budget is refused undecoded, then the whole decode, so that a
// picture the interpreter could not decode fails the build rather than leaving an empty frame.
Result<SlotState> decodedPicture(std::span<const uint8_t> bytes) {
    // admit reads only the header, so the budget test below runs before any pixel is decoded.
    auto cost = ImageCodec::admit(bytes);
    if (!cost) return cost.error();
    const int64_t pixelBytes = cost->size.count() * 4;
    if (pixelBytes > kMaxPixelBytes)
        return makeError("templatec",
            std::to_string(cost->size.width) + " x " + std::to_string(cost->size.height) + " needs "
                + std::to_string(pixelBytes) + " bytes of pixels, above " + std::to_string(kMaxPixelBytes));
    auto decoded = ImageCodec::decode(bytes);
    if (!decoded) return decoded.error();
    // The slot size is taken from the decoded bitmap, not from the header.
    return SlotState {true, decoded->bitmap->width(), decoded->bitmap->height()};
}

// The error_code overload, so a path that cannot be examined counts as absent instead of throwing.
bool isRegularFile(const fs::path& path) {
    std::error_code ignored;
    return fs::is_regular_file(path, ignored);
}

// Same as isRegularFile: any error reads as absent.
bool isThere(const fs::path& path) {
    std::error_code ignored;
    return fs::exists(path, ignored);
}

/// One run of the compiler over one source; stops at the first error.
class Compilation {
public:
    // The picture folders are held by reference; compileText passes the compiler's own vector,
    // which outlives this object.
    Compilation(std::string name, fs::path baseDir, const std::vector<fs::path>& pictureDirs)
        : m_name(std::move(name))
        , m_baseDir(std::move(baseDir))
        , m_pictureDirs(pictureDirs) { }

    // The header comes first because it fixes the slot count and names; the writer and the slot
    // table can only be built from it. Each op's number and origin are set before emit so that its
    // failures are located.
    Result<CompiledTemplate> run(const json& root) {
        if (!readHeader(root)) return error();
        std::vector<ExpandedOp> ops;
        if (!expand(root["ops"], json::object(), "", 0, ops)) return error();
        m_writer.emplace(m_header);
        initialSlots();
        for (size_t i = 0; i < ops.size(); ++i) {
            m_opNumber = static_cast<int>(i) + 1;
            m_origin = ops[i].origin;
            if (!emit(ops[i].op)) return error();
        }
        // Cleared so that a frame failure found after the ops is reported without an op number.
        m_opNumber = 0;
        if (!checkFrames()) return error();
        m_result.bytes = m_writer->bytes();
        // The file cap can only be checked once the whole template has been written.
        if (static_cast<int64_t>(m_result.bytes.size()) > kMaxFileBytes)
            return makeError("templatec",
                m_name + ": the template is " + std::to_string(m_result.bytes.size()) + " bytes, above "
                    + std::to_string(kMaxFileBytes));
        m_result.resultCount = m_header.resultCount;
        m_result.delay = m_header.delay;
        return std::move(m_result);
    }

private:
    Error error() const { return makeError("templatec", m_error); }

    // Records the message with its place and always returns false, so callers can write return
    // fail(...). A failure in op 3 of a repeat's second pass reads "name: op 3 (copy, pass 2):
    // ...".
    bool fail(const std::string& message) {
        std::string where = m_name + ": ";
        if (m_opNumber > 0) {
            where += "op " + std::to_string(m_opNumber) + " (" + m_opName;
            if (!m_origin.empty()) where += ", " + m_origin;
            where += "): ";
        } else if (m_inHeader) {
            where += "header: ";
        }
        m_error = where + message;
        return false;
    }

    // Header and slot names.

    bool readHeader(const json& root) {
        // Makes failures read "header:" until nameSlots succeeds and clears it.
        m_inHeader = true;
        if (!root.is_object()) return fail("the source must be a JSON object");
        static const std::set<std::string> known {
            "version", "delay", "frames", "faceOnTop", "slots", "slotCount", "ops", "comment"};
        for (const auto& [key, value] : root.items()) {
            if (!known.contains(key)) return fail("unknown field \"" + key + "\"");
        }
        // version falls back to the newest one when absent; delay and frames have no fallback and
        // so are required.
        std::optional<int64_t> version = headerInt(root, "version", engine::express::kVersion);
        std::optional<int64_t> delay = headerInt(root, "delay", std::nullopt);
        std::optional<int64_t> frames = headerInt(root, "frames", std::nullopt);
        // headerInt has already recorded the failure.
        if (!version || !delay || !frames) return false;
        if (*version < 1 || *version > engine::express::kVersion)
            return fail("version must be 1 or " + std::to_string(engine::express::kVersion) + ", not "
                + std::to_string(*version));
        if (*delay < 1 || *delay > kMaxDelay)
            return fail("delay must lie in 1.." + std::to_string(kMaxDelay) + " hundredths of a second");
        // Two slots beyond the frames are always taken, the head and the mask, so at most
        // kMaxSlotCount - 2 frames fit.
        if (*frames < 1 || *frames > kMaxSlotCount - 2)
            return fail("frames must lie in 1.." + std::to_string(kMaxSlotCount - 2));
        bool faceOnTop = false;
        if (root.contains("faceOnTop")) {
            if (!root["faceOnTop"].is_boolean()) return fail("faceOnTop must be true or false");
            faceOnTop = root["faceOnTop"].get<bool>();
            // faceOnTop is written in a flag byte that older versions lack.
            if (faceOnTop && *version < engine::express::kFlagByteVersion)
                return fail("faceOnTop needs version 2");
        }
        std::vector<std::string> names;
        if (root.contains("slots")) {
            if (!root["slots"].is_array()) return fail("slots must be a list of names");
            for (const json& name : root["slots"]) {
                if (!name.is_string() || name.get<std::string>().empty())
                    return fail("slot names must be non-empty texts");
                names.push_back(name.get<std::string>());
            }
        }
        if (!root.contains("ops") || !root["ops"].is_array()) return fail("ops must be a list");

        m_header.version = static_cast<int32_t>(*version);
        m_header.delay = static_cast<int32_t>(*delay);
        m_header.resultCount = static_cast<int32_t>(*frames);
        m_header.faceOnTop = faceOnTop;
        // The least slot count: with 3 frames and 2 named slots it is 3 + 2 + 2 = 7, giving frames
        // 1 to 3, head 4, named 5 and 6, mask 7. A larger slotCount leaves unnamed slots before
        // the mask.
        int64_t slotCount = *frames + 2 + static_cast<int64_t>(names.size());
        if (root.contains("slotCount")) {
            std::optional<int64_t> given = headerInt(root, "slotCount", std::nullopt);
            if (!given) return false;
            if (*given < slotCount)
                return fail("slotCount " + std::to_string(*given) + " leaves no room for "
                    + std::to_string(slotCount) + " slots (frames, head, named slots, mask)");
            slotCount = *given;
        }
        if (slotCount > kMaxSlotCount)
            return fail(
                "slot count " + std::to_string(slotCount) + " is above " + std::to_string(kMaxSlotCount));
        m_header.slotCount = static_cast<int32_t>(slotCount);
        return nameSlots(names);
    }

    // Answers the fallback for a missing key, failing only when there is none; a value that is not
    // a whole number fails and answers nothing.
    std::optional<int64_t> headerInt(const json& root, const char* key, std::optional<int64_t> fallback) {
        if (!root.contains(key)) {
            if (!fallback) fail(std::string(key) + " is missing");
            return fallback;
        }
        const json& value = root[key];
        if (!value.is_number_integer()) {
            fail(std::string(key) + " must be a whole number");
            return std::nullopt;
        }
        return value.get<int64_t>();
    }

    // Frames take 1..frames, the head the next number, the mask the last slot, and named slots
    // follow the head in list order.
    bool nameSlots(const std::vector<std::string>& names) {
        int frames = m_header.resultCount;
        for (int i = 1; i <= frames; ++i)
            m_slotNames["frame" + std::to_string(i)] = i;
        m_slotNames["head"] = frames + 1;
        m_slotNames["mask"] = m_header.slotCount;
        int next = frames + 2;
        for (const std::string& name : names) {
            // "none" is kept for slotArgument's empty source, and a name may not repeat a frame,
            // head, mask or earlier name.
            if (m_slotNames.contains(name) || name == "none")
                return fail("slot name \"" + name + "\" is taken");
            m_slotNames[name] = next++;
        }
        m_inHeader = false;
        return true;
    }

    // Repeat blocks.

    bool expand(const json& ops, const json& vars, const std::string& origin, int depth,
        std::vector<ExpandedOp>& out) {
        // Flattens the op list in order; repeat blocks expand in place through expandRepeat, which
        // calls back here for their ops.
        for (const json& entry : ops) {
            if (!entry.is_object()) return fail("every op must be an object");
            if (!entry.contains("repeat")) {
                // Name the op in a substitution fault as its later checks would.
                m_opNumber = static_cast<int>(out.size()) + 1;
                m_opName
                    = entry.contains("op") && entry["op"].is_string() ? entry["op"].get<std::string>() : "?";
                m_origin = origin;
                std::optional<json> op = substitute(entry, vars);
                if (!op) return false;
                m_opNumber = 0;
                out.push_back({std::move(*op), origin});
                // Checked on each push, so a runaway repeat stops as soon as the list passes the
                // cap.
                if (out.size() > static_cast<size_t>(kMaxOpCount))
                    return fail("more than " + std::to_string(kMaxOpCount) + " ops");
                continue;
            }
            if (!expandRepeat(entry, vars, origin, depth, out)) return false;
        }
        return true;
    }

    bool expandRepeat(const json& block, const json& vars, const std::string& origin, int depth,
        std::vector<ExpandedOp>& out) {
        if (depth >= kMaxRepeatDepth)
            return fail("repeat blocks nest deeper than " + std::to_string(kMaxRepeatDepth));
        for (const auto& [key, value] : block.items()) {
            if (key != "repeat" && key != "first" && key != "with" && key != "ops" && key != "comment")
                return fail("repeat: unknown field \"" + key + "\"");
        }
        const json& count = block["repeat"];
        // Each pass expands the whole block, so the count is capped at 1000 passes.
        if (!count.is_number_integer() || count.get<int64_t>() < 1 || count.get<int64_t>() > 1000)
            return fail("repeat must be a count of 1 to 1000");
        int64_t first = 1;
        if (block.contains("first")) {
            if (!block["first"].is_number_integer()) return fail("repeat: first must be a whole number");
            first = block["first"].get<int64_t>();
        }
        // Each name maps to a list cycled by pass or to one value used on every pass: values [a,
        // b] over 3 passes give a, b, a. An empty list is refused below because the modulo would
        // divide by zero.
        json with = block.contains("with") ? block["with"] : json::object();
        if (!with.is_object()) return fail("repeat: with must map names to lists of values");
        if (!block.contains("ops") || !block["ops"].is_array()) return fail("repeat: ops must be a list");
        for (const auto& [name, values] : with.items()) {
            if (values.is_array() && values.empty())
                return fail("repeat: values of \"" + name + "\" are empty");
        }
        for (int64_t i = 0; i < count.get<int64_t>(); ++i) {
            // A pass starts from the outer variables, so inner blocks see outer names; i, frame
            // and the with names then override them. With first 5, pass i = 2 has frame 7.
            json inner = vars;
            inner["i"] = i;
            inner["frame"] = first + i;
            for (const auto& [name, values] : with.items())
                inner[name] = values.is_array() ? values[static_cast<size_t>(i) % values.size()] : values;
            // Nested passes read outer first, for example "pass 2, pass 1".
            std::string here = (origin.empty() ? "" : origin + ", ") + "pass " + std::to_string(i + 1);
            if (!expand(block["ops"], inner, here, depth + 1, out)) return false;
        }
        return true;
    }

    // Only a whole string "$name" is replaced, by the variable's JSON value of any type, so
    // "$frame" becomes a number. A lone "$" and other strings are kept; objects are walked key by
    // key, and arrays are returned unchanged.
    std::optional<json> substitute(const json& value, const json& vars) {
        if (value.is_string()) {
            const std::string& text = value.get_ref<const std::string&>();
            if (text.size() < 2 || text[0] != '$') return value;
            std::string name = text.substr(1);
            if (!vars.contains(name)) {
                fail("unknown value \"" + text + "\" (only inside a repeat that defines it)");
                return std::nullopt;
            }
            return vars[name];
        }
        if (value.is_object()) {
            json out = json::object();
            for (const auto& [key, item] : value.items()) {
                std::optional<json> replaced = substitute(item, vars);
                if (!replaced) return std::nullopt;
                out[key] = std::move(*replaced);
            }
            return out;
        }
        return value;
    }

    // Ops.

    void initialSlots() {
        // One entry more than the slot count so that slot numbers index directly; entry 0 stands
        // for "none". The mask slot starts filled at face size.
        m_slots.assign(static_cast<size_t>(m_header.slotCount) + 1, SlotState {});
        m_slots[static_cast<size_t>(m_header.slotCount)] = {true, kFaceWidth, kFaceHeight};
        m_leftMargin = 0;
    }

    // Reset so that a failure before the name is known reads "(?)".
    bool emit(const json& op) {
        m_opName = "?";
        if (!op.contains("op") || !op["op"].is_string()) return fail("every op needs \"op\" with its name");
        m_opName = op["op"].get<std::string>();
        auto known = opKeys().find(m_opName);
        if (known == opKeys().end()) return fail("unknown op \"" + m_opName + "\"");
        for (const auto& [key, value] : op.items()) {
            if (key != "op" && key != "comment" && !known->second.contains(key))
                return fail("unknown argument \"" + key + "\"");
        }
        bool done = false;
        if (m_opName == "copy")
            done = emitCopy(op);
        else if (m_opName == "free")
            done = emitFree(op);
        else if (m_opName == "picture")
            done = emitPicture(op);
        else if (m_opName == "mask")
            done = emitMask(op);
        else if (m_opName == "composite")
            done = emitComposite(op);
        else if (m_opName == "scale")
            done = emitScale(op);
        else if (m_opName == "rotate")
            done = emitRotate(op);
        else if (m_opName == "face")
            done = emitFace(op);
        else {
            m_writer->nop();
            done = true;
        }
        // The pixel budget is checked after every op, not only at the end.
        return done && checkMemory();
    }

    bool emitCopy(const json& op) {
        auto dst = slotArgument(op, "dst", false);
        auto src = slotArgument(op, "src", true);
        if (!dst || !src) return false;
        m_writer->copy(*dst, *src);
        // Copying from none (0) empties the destination.
        if (*src == 0) {
            slot(*dst) = {};
            return true;
        }
        // read() fills an empty source at face size first, so the destination takes that size too.
        slot(*dst) = read(*src);
        return true;
    }

    bool emitFree(const json& op) {
        auto target = slotArgument(op, "slot", false);
        if (!target) return false;
        m_writer->free(*target);
        slot(*target) = {};
        return true;
    }

    bool emitPicture(const json& op) {
        auto dst = slotArgument(op, "dst", false);
        if (!dst) return false;
        if (!op.contains("file") || !op["file"].is_string()) return fail("picture needs \"file\"");
        std::string file = op["file"].get<std::string>();
        // A path that cannot be read or decoded fails the op before anything is written.
        std::optional<fs::path> path = findPicture(file);
        if (!path) return fail("picture \"" + file + "\" not found");
        auto bytes = readInput(*path, kMaxEmbeddedBytes, "picture \"" + file + "\"");
        if (!bytes) return fail(bytes.error().message);
        Result<SlotState> picture = decodedPicture(*bytes);
        if (!picture) return fail("picture \"" + file + "\" does not decode: " + picture.error().message);
        m_writer->picture(*dst, *bytes);
        slot(*dst) = *picture;
        // Each picture path is listed once, however many ops use it.
        if (std::find(m_result.pictures.begin(), m_result.pictures.end(), *path) == m_result.pictures.end())
            m_result.pictures.push_back(*path);
        return true;
    }

    bool emitMask(const json& op) {
        auto dst = slotArgument(op, "dst", false);
        auto src = slotArgument(op, "src", false);
        auto mask = slotArgument(op, "mask", false);
        if (!dst || !src || !mask) return false;
        // Called for its effect: an empty source is marked filled, as the interpreter reads it.
        // The destination then takes the mask's size.
        read(*src);
        SlotState maskState = read(*mask);
        m_writer->mask(*dst, *src, *mask);
        slot(*dst) = maskState;
        return true;
    }

    bool emitComposite(const json& op) {
        auto dst = slotArgument(op, "dst", false);
        auto over = slotArgument(op, "over", false);
        auto base = slotArgument(op, "base", false);
        auto x = intArgument(op, "x");
        auto y = intArgument(op, "y");
        if (!dst || !over || !base || !x || !y) return false;
        SlotState overState = read(*over);
        SlotState baseState = read(*base);
        // When the over picture is twice as wide as high, the shape a rotate gives, the margin
        // left by rotating the head slot is taken off x for the overlap test only; the writer gets
        // x as given. Any other shape clears the margin. Head 100 x 120 rotated gives 240 x 120
        // with margin 70, so x 50 is tested as -20.
        int64_t left = *x;
        if (overState.width == 2 * overState.height)
            left -= m_leftMargin;
        else
            m_leftMargin = 0;
        // Edges that only touch count as apart. The destination takes the base's size.
        bool apart = left >= baseState.width || *y >= baseState.height || left + overState.width <= 0
            || int64_t(*y) + overState.height <= 0;
        if (apart)
            return fail("the over picture (" + sizeText(overState) + " at " + std::to_string(left) + ", "
                + std::to_string(*y) + ") lies wholly outside the base (" + sizeText(baseState) + ")");
        m_writer->composite(*dst, *over, *base, *x, *y);
        slot(*dst) = baseState;
        return true;
    }

    bool emitScale(const json& op) {
        auto dst = slotArgument(op, "dst", false);
        auto src = slotArgument(op, "src", false);
        auto size = intArgument(op, "size");
        if (!dst || !src || !size) return false;
        int32_t flag = 0;
        if (op.contains("flag")) {
            auto given = intArgument(op, "flag");
            if (!given) return false;
            flag = *given;
        }
        // Only flag 0 is accepted.
        if (flag != 0) return fail("a scale flag other than 0 leaves the slot empty");
        if (*size <= 0) return fail("scale size must be above 0");
        SlotState source = read(*src);
        float d = static_cast<float>(*size);
        // Fits the source within size x size keeping its shape: 300 x 200 to 150 gives s = 2 and
        // 150 x 100. Sides are truncated, so 1000 x 1 to 100 gives a height of 0 and fails.
        float s = std::max(static_cast<float>(source.width) / d, static_cast<float>(source.height) / d);
        int width = static_cast<int>(static_cast<float>(source.width) / s);
        int height = static_cast<int>(static_cast<float>(source.height) / s);
        if (width <= 0 || height <= 0)
            return fail("scaling " + sizeText(source) + " to " + std::to_string(*size) + " leaves no pixels");
        m_writer->scale(*dst, *src, 0, *size);
        slot(*dst) = {true, width, height};
        return true;
    }

    bool emitRotate(const json& op) {
        auto target = slotArgument(op, "slot", false);
        if (!target) return false;
        if (!op.contains("angle") || !op["angle"].is_number())
            return fail("rotate needs a number \"angle\" in degrees");
        double angle = op["angle"].get<double>();
        if (!std::isfinite(angle) || std::fabs(angle) > 360.0)
            return fail("angle must lie in -360..360 degrees");
        SlotState source = read(*target);
        m_writer->rotate(*target, static_cast<float>(angle));
        // Whatever the angle, the tracked size becomes 2h x h. Rotating the head slot also records
        // half of the added width as the left margin composite uses.
        slot(*target) = {true, 2 * source.height, source.height};
        if (*target == m_header.resultCount + 1)
            m_leftMargin = static_cast<int>((2.0 * source.height - source.width) * 0.5);
        return true;
    }

    bool emitFace(const json& op) {
        auto dst = slotArgument(op, "dst", false);
        auto image = intArgument(op, "image");
        if (!dst || !image) return false;
        // The image number must lie in 0..kFaceImageCount - 1.
        if (*image < 0 || *image >= kFaceImageCount)
            return fail(
                "face image must be 0 (the photo) to 5 (the expressions), not " + std::to_string(*image));
        m_writer->face(*dst, *image);
        slot(*dst) = {true, kFaceWidth, kFaceHeight};
        return true;
    }

    // Arguments.

    std::optional<int32_t> intArgument(const json& op, const char* key) {
        // Missing keys and values outside the int32 range fail; the range is tested on the int64
        // value before narrowing.
        if (!op.contains(key)) {
            fail(std::string("\"") + key + "\" is missing");
            return std::nullopt;
        }
        const json& value = op[key];
        if (!value.is_number_integer() || value.get<int64_t>() < INT32_MIN
            || value.get<int64_t>() > INT32_MAX) {
            fail(std::string("\"") + key + "\" must be a 32-bit whole number");
            return std::nullopt;
        }
        return static_cast<int32_t>(value.get<int64_t>());
    }

    // Accepts a slot name or number; "none" or 0 answers 0 only where allowNone is set, otherwise
    // any slot must lie in 1..slotCount.
    std::optional<int32_t> slotArgument(const json& op, const char* key, bool allowNone) {
        if (!op.contains(key)) {
            fail(std::string("\"") + key + "\" is missing");
            return std::nullopt;
        }
        const json& value = op[key];
        int64_t number = 0;
        if (value.is_string()) {
            const std::string& name = value.get_ref<const std::string&>();
            if (name == "none" && allowNone) return 0;
            auto found = m_slotNames.find(name);
            if (found == m_slotNames.end()) {
                fail(std::string("\"") + key + "\" names no slot: \"" + name + "\"");
                return std::nullopt;
            }
            number = found->second;
        } else if (value.is_number_integer()) {
            number = value.get<int64_t>();
            if (number == 0 && allowNone) return 0;
        } else {
            fail(std::string("\"") + key + "\" must be a slot name or number");
            return std::nullopt;
        }
        if (number < 1 || number > m_header.slotCount) {
            fail(std::string("\"") + key + "\" slot " + std::to_string(number) + " is outside 1.."
                + std::to_string(m_header.slotCount));
            return std::nullopt;
        }
        return static_cast<int32_t>(number);
    }

    // Slot sizes.

    SlotState& slot(int32_t number) { return m_slots[static_cast<size_t>(number)]; }

    /// Reading an empty slot fills it with the photo, as the interpreter does.
    SlotState read(int32_t number) {
        // A returned copy: later changes through slot() do not reach it.
        SlotState& state = slot(number);
        if (!state.filled) state = {true, kFaceWidth, kFaceHeight};
        return state;
    }

    static std::string sizeText(const SlotState& state) {
        return std::to_string(state.width) + " x " + std::to_string(state.height);
    }

    // Sums every filled slot, the mask included, at 4 bytes per pixel.
    bool checkMemory() {
        int64_t total = 0;
        for (const SlotState& state : m_slots) {
            if (state.filled) total += int64_t(state.width) * state.height * 4;
        }
        if (total > kMaxPixelBytes)
            return fail("slots hold " + std::to_string(total) + " bytes of pixels, above "
                + std::to_string(kMaxPixelBytes));
        return true;
    }

    // Frame 1 fixes the result's frame size; every later frame must be drawn and match it exactly.
    bool checkFrames() {
        for (int i = 1; i <= m_header.resultCount; ++i) {
            const SlotState& state = slot(i);
            if (!state.filled) return fail("frame " + std::to_string(i) + " is never drawn");
            if (i == 1) {
                m_result.frameWidth = state.width;
                m_result.frameHeight = state.height;
            } else if (state.width != m_result.frameWidth || state.height != m_result.frameHeight) {
                return fail("frame " + std::to_string(i) + " is " + sizeText(state) + " but frame 1 is "
                    + std::to_string(m_result.frameWidth) + " x " + std::to_string(m_result.frameHeight));
            }
        }
        return true;
    }

    // The first candidate that exists, so that a device or a folder of the picture's name is
    // named as what it is rather than passed over as missing.
    std::optional<fs::path> findPicture(const std::string& file) {
        // An absolute path is used if anything exists there. A relative one is tried under the
        // source's folder, then each picture folder: first for a regular file, then for anything
        // at all.
        fs::path relative(file);
        if (relative.is_absolute()) return isThere(relative) ? std::optional(relative) : std::nullopt;
        std::vector<fs::path> dirs {m_baseDir};
        dirs.insert(dirs.end(), m_pictureDirs.begin(), m_pictureDirs.end());
        for (const fs::path& dir : dirs)
            if (isRegularFile(dir / relative)) return dir / relative;
        for (const fs::path& dir : dirs)
            if (isThere(dir / relative)) return dir / relative;
        return std::nullopt;
    }

    std::string m_name;
    fs::path m_baseDir;
    const std::vector<fs::path>& m_pictureDirs;
    TemplateHeader m_header;
    std::map<std::string, int> m_slotNames;
    std::vector<SlotState> m_slots;
    std::optional<TemplateWriter> m_writer;
    CompiledTemplate m_result;
    // Set by rotating the head slot, read and cleared by composite.
    int m_leftMargin {0};
    int m_opNumber {0};
    std::string m_opName;
    std::string m_origin;
    bool m_inHeader {false};
    std::string m_error;
};

} // namespace

TemplateCompiler::TemplateCompiler(std::vector<fs::path> pictureDirs)
    : m_pictureDirs(std::move(pictureDirs)) { }

Result<CompiledTemplate> TemplateCompiler::compileFile(const fs::path& source) const {
    // Relative pictures are found next to the source file.
    auto bytes = readInput(source, kMaxSourceBytes, source.string());
    if (!bytes) return bytes.error();
    std::string text(bytes->begin(), bytes->end());
    return compileText(text, source.string(), source.parent_path());
}

Result<CompiledTemplate> TemplateCompiler::compileText(
    std::string_view text, const std::string& name, const fs::path& baseDir) const {
    // The parser keeps the last of two equal keys; a source that says a thing twice is refused
    // instead, since either value may be the one its author meant.
    std::vector<std::set<std::string>> openObjects;
    std::optional<std::string> duplicate;
    // Keeps one key set per open object, so the same key in two different objects is allowed; only
    // the first duplicate is kept. Returning true keeps every parsed value.
    json::parser_callback_t noDuplicates = [&](int, json::parse_event_t event, json& parsed) {
        if (event == json::parse_event_t::object_start) openObjects.emplace_back();
        if (event == json::parse_event_t::object_end && !openObjects.empty()) openObjects.pop_back();
        if (event == json::parse_event_t::key && !openObjects.empty() && !duplicate
            && !openObjects.back().insert(parsed.get<std::string>()).second)
            duplicate = parsed.get<std::string>();
        return true;
    };
    // No exceptions, and comments are ignored; a syntax fault yields a discarded value.
    json root = json::parse(text, noDuplicates, false, true);
    if (root.is_discarded()) {
        // Parse again for the position of the fault; the library reports it only by exception.
        std::string where;
        try {
            json again = json::parse(text, nullptr, true, true);
            (void)again;
        } catch (const json::parse_error& fault) {
            // The line is one more than the newlines before the fault's byte, clamped to the
            // text's length.
            size_t line = 1
                + static_cast<size_t>(
                    std::count(text.begin(), text.begin() + std::min(fault.byte, text.size()), '\n'));
            where = " (line " + std::to_string(line) + ")";
        }
        return makeError("templatec", name + ": not valid JSON" + where);
    }
    // Checked only once the text parses, so a syntax fault is reported first.
    if (duplicate) return makeError("templatec", name + ": key \"" + *duplicate + "\" is given twice");
    Compilation compilation(name, baseDir, m_pictureDirs);
    return compilation.run(root);
}

std::string dependencyRule(const fs::path& output, const std::vector<fs::path>& prerequisites) {
    // Make's escapes, which ninja reads alike: "\ " and "\#" for a space and a hash, "$$" for a
    // dollar, "\:" for a colon that is part of a name rather than the end of the target.
    auto escaped = [](const std::string& path) {
        std::string out;
        for (char c : path) {
            // Dollar is doubled; space, hash and colon take a backslash before them.
            if (c == '$' || c == ' ' || c == '#' || c == ':') out.push_back(c == '$' ? '$' : '\\');
            out.push_back(c);
        }
        return out;
    };
    std::string rule = escaped(output.string());
    rule.push_back(':');
    for (const auto& path : prerequisites) {
        rule.push_back(' ');
        rule.append(escaped(path.string()));
    }
    rule.push_back('\n');
    return rule;
}

} // namespace templatec
