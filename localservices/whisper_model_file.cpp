/*
 * Checks a whisper.cpp ggml model file by reading it end to end in its stored order. The order is:
 * the path's file type from stat, the four-byte mark, eleven header numbers checked against
 * ranges, the mel filter table (skipped), and the vocabulary, read token by token to find common
 * English words. Each tensor record is then matched against the names and shapes ExpectedTensors
 * derives from the header. Reader keeps its own offset against the stat size, so a short file
 * fails as "truncated" at a named part instead of as a failed read. Every message goes through
 * Fail and is worded to follow the file's name.
 */
#include "localservices/whisper_model_file.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <sys/stat.h>
#include <vector>

namespace parlavent::services {

namespace {

constexpr std::uint32_t kGgmlMagic = 0x67676d6c; // "ggml", little-endian
// Whisper's English-only vocabulary has this many tokens with its specials;
// the multilingual ones have one or two more.
constexpr int kEnglishVocabulary = 51864;
// Upper end of the accepted vocabulary range: 51864 passes as English-only, and 51865 or 51866 as
// multilingual.
constexpr int kMaxVocabulary = 51866;

// Every error leaves through this one throw; [[noreturn]] lets callers treat a failed check as the
// end of that path.
[[noreturn]] void Fail(const std::string &what) {
  throw std::runtime_error(what);
}

// Deleter for the unique_ptr that owns the opened file, so each Fail thrown after fopen still
// closes it.
struct FileCloser {
  void operator()(std::FILE *f) const { std::fclose(f); }
};

// Sequential reader whose end is the size stat reported, not the stream's end; each read or skip
// first checks that the bytes remain.
class Reader {
public:
  Reader(std::FILE *file, std::uint64_t size) : file_(file), size_(size) {}

  std::uint64_t offset() const { return offset_; }
  std::uint64_t left() const { return size_ - offset_; }

  // `what` names the part being read and is used only in the truncation message.
  void bytes(void *into, std::size_t count, const std::string &what) {
    need(count, what);
    if (std::fread(into, 1, count, file_) != count)
      Fail("cannot be read (" + std::string(std::strerror(errno)) + ")");
    offset_ += count;
  }
  // Reads four bytes as an int32 in the host's byte order.
  std::int32_t number(const std::string &what) {
    std::int32_t value = 0;
    bytes(&value, sizeof value, what);
    return value;
  }
  // Seeks to the absolute offset instead of reading, so tensor data is passed over without being
  // loaded. The bound check must come first, because fseek past a file's end does not fail.
  void skip(std::uint64_t count, const std::string &what) {
    need(count, what);
    if (std::fseek(file_, static_cast<long>(offset_ + count), SEEK_SET) != 0)
      Fail("cannot be read (" + std::string(std::strerror(errno)) + ")");
    offset_ += count;
  }

private:
  // left() cannot wrap below zero, because offset_ only grows by counts that passed this check.
  void need(std::uint64_t count, const std::string &what) const {
    if (count > left())
      Fail("is truncated: it ends at byte " + std::to_string(size_) +
           ", inside " + what + " (a download that stopped early?)");
  }

  std::FILE *file_;
  std::uint64_t size_;
  std::uint64_t offset_ = 0;
};

// Block size and bytes per block of the tensor types whisper.cpp reads.
struct TensorType {
  int block;
  int bytes;
};
// Keyed by ggml type number. A tensor takes elements / block * bytes, e.g. q8_0 at 384 x 384 =
// 147456 elements takes 147456 / 32 * 34 = 156672 bytes.
const std::map<int, TensorType> kTensorTypes = {
    {0, {1, 4}},   // f32
    {1, {1, 2}},   // f16
    {2, {32, 18}}, // q4_0
    {3, {32, 20}}, // q4_1
    {6, {32, 22}}, // q5_0
    {7, {32, 24}}, // q5_1
    {8, {32, 34}}, // q8_0
    {30, {1, 2}},  // bf16
};

using Shape = std::vector<std::int64_t>;

// Every tensor name and shape a model with this header must hold. E.g. width 384 with 4 audio and
// 4 text layers gives 11 top-level tensors, 15 per encoder block and 24 per decoder block: 11 + 60
// + 96 = 167 in all.
std::map<std::string, Shape> ExpectedTensors(const WhisperModelShape &m,
                                             int textContext) {
  const std::int64_t s = m.width;
  std::map<std::string, Shape> t;
  t["encoder.positional_embedding"] = {s, m.audioContext};
  t["encoder.conv1.weight"] = {3, m.mels, s};
  t["encoder.conv1.bias"] = {1, s};
  t["encoder.conv2.weight"] = {3, s, s};
  t["encoder.conv2.bias"] = {1, s};
  t["encoder.ln_post.weight"] = {s};
  t["encoder.ln_post.bias"] = {s};
  t["decoder.positional_embedding"] = {s, textContext};
  t["decoder.token_embedding.weight"] = {s, m.vocabulary};
  t["decoder.ln.weight"] = {s};
  t["decoder.ln.bias"] = {s};
  // Decoder blocks add a cross_attn set to attn. No key bias is listed, so a file holding one is
  // refused as unexpected.
  const auto block = [&](const std::string &prefix, bool cross) {
    std::vector<std::string> attentions = {"attn"};
    if (cross)
      attentions.push_back("cross_attn");
    t[prefix + "mlp_ln.weight"] = {s};
    t[prefix + "mlp_ln.bias"] = {s};
    t[prefix + "mlp.0.weight"] = {s, 4 * s};
    t[prefix + "mlp.0.bias"] = {4 * s};
    t[prefix + "mlp.2.weight"] = {4 * s, s};
    t[prefix + "mlp.2.bias"] = {s};
    for (const auto &a : attentions) {
      t[prefix + a + "_ln.weight"] = {s};
      t[prefix + a + "_ln.bias"] = {s};
      t[prefix + a + ".query.weight"] = {s, s};
      t[prefix + a + ".query.bias"] = {s};
      t[prefix + a + ".key.weight"] = {s, s};
      t[prefix + a + ".value.weight"] = {s, s};
      t[prefix + a + ".value.bias"] = {s};
      t[prefix + a + ".out.weight"] = {s, s};
      t[prefix + a + ".out.bias"] = {s};
    }
  };
  for (int i = 0; i < m.audioLayers; ++i)
    block("encoder.blocks." + std::to_string(i) + ".", false);
  for (int i = 0; i < m.textLayers; ++i)
    block("decoder.blocks." + std::to_string(i) + ".", true);
  return t;
}

// Formats a shape for messages, e.g. {384, 1500} gives "384 x 1500"; an empty shape gives "".
std::string ShapeText(const Shape &shape) {
  std::string text;
  for (const auto n : shape)
    text += (text.empty() ? "" : " x ") + std::to_string(n);
  return text;
}

} // namespace

WhisperModelShape CheckWhisperModelFile(const std::string &path) {
  struct stat st {};
  // ENOENT gets its own wording; any other stat error is reported with the system's text.
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT)
      Fail("does not exist");
    Fail("cannot be read (" + std::string(std::strerror(errno)) + ")");
  }
  if (S_ISDIR(st.st_mode))
    Fail("is a folder, not a model file");
  // A pipe would block the start until someone writes to it, and a device
  // (/dev/zero) is no file of any size: neither is opened.
  if (S_ISFIFO(st.st_mode))
    Fail("is a pipe (FIFO), not a model file");
  if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))
    Fail("is a device, not a model file");
  // Any other kind still left, such as a socket, is refused here, before fopen.
  if (!S_ISREG(st.st_mode))
    Fail("is not a regular file");
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file)
    Fail("cannot be read (" + std::string(std::strerror(errno)) + ")");
  // The stat size, taken before opening, is the end Reader checks against.
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (size == 0)
    Fail("is empty");

  Reader in(file.get(), size);
  char mark[4] = {};
  // Checked before reading, so a file of 1 to 3 bytes gets its own message instead of a truncation
  // message.
  if (size < 4)
    Fail("is not a whisper.cpp model: it is only " + std::to_string(size) +
         " bytes long");
  in.bytes(mark, 4, "its first bytes");
  std::uint32_t magic = 0;
  // The first four bytes are kept both as text, to spot a GGUF file and say so, and as an integer
  // to compare with the ggml mark.
  std::memcpy(&magic, mark, 4);
  if (std::memcmp(mark, "GGUF", 4) == 0)
    Fail("is a GGUF file (a llama.cpp-style model), not a whisper.cpp ggml "
         "model (ggml-*.bin)");
  if (magic != kGgmlMagic)
    Fail("is not a whisper.cpp ggml model (ggml-*.bin): it does not start "
         "with the ggml mark");

  const std::string header = "its header";
  WhisperModelShape m;
  // The header is eleven int32 values in this fixed order; reading one out of place would shift
  // every later field.
  m.vocabulary = in.number(header);
  m.audioContext = in.number(header);
  m.width = in.number(header);
  const int audioHeads = in.number(header);
  m.audioLayers = in.number(header);
  const int textContext = in.number(header);
  const int textWidth = in.number(header);
  const int textHeads = in.number(header);
  m.textLayers = in.number(header);
  m.mels = in.number(header);
  const int ftype = in.number(header);
  const auto bad = [](const std::string &what) {
    Fail("is not a usable whisper.cpp model: " + what);
  };
  // WhisperModelShape keeps one width, which ExpectedTensors uses for both encoder and decoder, so
  // the two must match.
  if (m.width <= 0 || m.width > 8192 || textWidth != m.width)
    bad("its widths are " + std::to_string(m.width) + " and " +
        std::to_string(textWidth));
  // Heads are checked positive before the modulo, so a zero never divides.
  if (audioHeads <= 0 || textHeads <= 0 || m.width % audioHeads != 0 ||
      m.width % textHeads != 0)
    bad("its attention heads do not divide its width");
  if (m.audioLayers <= 0 || m.audioLayers > 64 || m.textLayers <= 0 ||
      m.textLayers > 64)
    bad("it has " + std::to_string(m.audioLayers) + " and " +
        std::to_string(m.textLayers) + " layers");
  if (m.audioContext <= 0 || m.audioContext > 1500 || textContext <= 0 ||
      textContext > 448)
    bad("its context lengths are out of range");
  if (m.mels != 80 && m.mels != 128)
    bad("it expects " + std::to_string(m.mels) + " mel bands");
  // Only the remainder by 1000 must be a type in the table, e.g. 1008 passes as 8.
  if (ftype < 0 || !kTensorTypes.count(ftype % 1000))
    bad("its weight type " + std::to_string(ftype) + " is unknown");
  if (m.vocabulary < kEnglishVocabulary || m.vocabulary > kMaxVocabulary)
    Fail("is not an English-capable Whisper model: it predicts " +
         std::to_string(m.vocabulary) + " tokens, Whisper's English ones " +
         std::to_string(kEnglishVocabulary));
  m.multilingual = m.vocabulary > kEnglishVocabulary;

  const std::string filters = "its mel filters";
  const int filterMels = in.number(filters);
  const int filterBins = in.number(filters);
  if (filterMels != m.mels || filterBins <= 0 || filterBins > 4096)
    bad("its mel filters do not fit it");
  // The filter table is filterMels x filterBins floats and is only skipped, e.g. 80 x 201 x 4 =
  // 64320 bytes.
  in.skip(std::uint64_t(filterMels) * filterBins * sizeof(float), filters);

  // The vocabulary must be Whisper's byte-level one, which spells English
  // words: a model made for another language's tokens would answer in them.
  const std::string vocabulary = "its vocabulary";
  // At least 50000 tokens and no more than the header's vocabulary; fewer than it is allowed.
  const int stored = in.number(vocabulary);
  if (stored < 50000 || stored > m.vocabulary)
    Fail("is not an English-capable Whisper model: its vocabulary has " +
         std::to_string(stored) + " tokens");
  // Each token read erases itself from this set. Any probe word left at the end was never seen,
  // and the first one left is named without its leading blank.
  std::set<std::string> english = {" the", " and", " of", " to", " is"};
  std::string token;
  for (int i = 0; i < stored; ++i) {
    const std::int32_t length = in.number(vocabulary);
    // Bounding the length before resize keeps a corrupt value from asking for a huge allocation.
    if (length < 0 || length > 1024)
      bad("token " + std::to_string(i) + " of its vocabulary is " +
          std::to_string(length) + " bytes long");
    token.resize(static_cast<std::size_t>(length));
    in.bytes(token.data(), token.size(), vocabulary);
    english.erase(token);
  }
  if (!english.empty())
    Fail("is not an English-capable Whisper model: its vocabulary lacks "
         "English words such as \"" +
         english.begin()->substr(1) + "\"");

  // Every remaining byte must belong to a tensor record. The loop stops exactly when left() is
  // zero, and a record cut short fails inside Reader.
  std::map<std::string, Shape> expected = ExpectedTensors(m, textContext);
  const std::size_t total = expected.size();
  while (in.left() > 0) {
    // Numbered by matches so far, e.g. "tensor 3 of 167" after two matches.
    const std::string what = "tensor " +
                             std::to_string(total - expected.size() + 1) +
                             " of " + std::to_string(total);
    const int dims = in.number(what);
    const int nameLength = in.number(what);
    const int type = in.number(what);
    if (dims < 1 || dims > 4 || nameLength <= 0 || nameLength > 256)
      bad(what + " has a broken header (at byte " +
          std::to_string(in.offset()) + ")");
    Shape shape;
    std::int64_t elements = 1;
    for (int d = 0; d < dims; ++d) {
      const std::int32_t n = in.number(what);
      if (n <= 0)
        bad(what + " has a broken shape");
      shape.push_back(n);
      elements *= n;
    }
    std::string name(static_cast<std::size_t>(nameLength), '\0');
    in.bytes(name.data(), name.size(), what);
    // A name already matched was erased, so a duplicate tensor is refused here as unexpected.
    const auto it = expected.find(name);
    if (it == expected.end())
      bad("it holds an unexpected tensor '" + name + "'");
    // Trailing dimensions of 1 may be left out.
    Shape want = it->second;
    // Trailing 1s are trimmed on both sides before comparing, e.g. a stored {384, 1} matches an
    // expected {384}.
    while (want.size() > shape.size() && want.back() == 1)
      want.pop_back();
    while (shape.size() > want.size() && shape.back() == 1)
      shape.pop_back();
    if (shape != want)
      bad("tensor '" + name + "' is " + ShapeText(shape) + ", not " +
          ShapeText(it->second));
    const auto typeIt = kTensorTypes.find(type);
    if (typeIt == kTensorTypes.end())
      bad("tensor '" + name + "' has the unknown type " + std::to_string(type));
    const TensorType tt = typeIt->second;
    // Only the first dimension must be a whole number of blocks. f32, f16 and bf16 have block 1,
    // so any shape of theirs fits.
    if (shape[0] % tt.block != 0)
      bad("tensor '" + name + "' does not fit its type");
    in.skip(std::uint64_t(elements / tt.block) * tt.bytes,
            "tensor '" + name + "'");
    expected.erase(it);
  }
  // A file that ends cleanly between records but before all expected tensors is also truncated;
  // total - expected.size() counts the ones found.
  if (!expected.empty())
    Fail("is truncated: it ends at byte " + std::to_string(size) + " after " +
         std::to_string(total - expected.size()) + " of its " +
         std::to_string(total) + " tensors (a download that stopped early?)");
  return m;
}

} // namespace parlavent::services
