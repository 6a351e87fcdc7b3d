// The module's body: yaml-cpp's event parser building the generic tree, so
// the program neither links yaml-cpp nor runs its start-up code.
#include "settings/yaml_parse_module.h"

#include "settings/yaml_scalars.h"

#include <yaml-cpp/depthguard.h>
#include <yaml-cpp/eventhandler.h>
#include <yaml-cpp/exceptions.h>
#include <yaml-cpp/parser.h>

#include <optional>
#include <sstream>

namespace velto::settings {

namespace {

// Raised at the start of a second document so it is never parsed.
struct SecondDocument {};

// Builds the tree from nested events. An opening event pushes a frame; the closing one pops it and
// hands the finished node to put(), which attaches it to the frame below, or makes it the root
// when the stack is empty. For "a: [1, 2]" the sequence fills its own frame first, then becomes
// the value waiting for key "a".
class TreeBuilder : public YAML::EventHandler {
 public:
  bool has_root() const { return has_root_; }
  YamlNode take() { return std::move(root_); }

  void OnDocumentStart(const YAML::Mark&) override {
    // Unwinds out of yaml-cpp's HandleNextDocument; parse_document catches it around its second
    // call.
    if (documents_seen_ > 0) throw SecondDocument{};
    ++documents_seen_;
  }
  void OnDocumentEnd() override {}

  void OnNull(const YAML::Mark&, YAML::anchor_t) override {
    YamlNode n;
    n.scalar = nullptr;
    put(std::move(n));
  }
  void OnAlias(const YAML::Mark& mark, YAML::anchor_t) override {
    throw YamlRefusal(fmt_at(mark, "aliases are not supported"));
  }
  void OnScalar(const YAML::Mark&, const std::string& tag, YAML::anchor_t, const std::string& value) override {
    YamlNode n;
    n.tag = explicit_tag(tag);
    // Takes the raw tag, since explicit_tag() drops the difference between "!" and "?", which
    // decides whether "12" is text or a number.
    n.scalar = scalar_for_tag(tag, repair_escaped_latin1(value));
    put(std::move(n));
  }
  void OnSequenceStart(const YAML::Mark&, const std::string& tag, YAML::anchor_t, YAML::EmitterStyle::value) override {
    open(YamlNode::Kind::kSequence, tag);
  }
  void OnSequenceEnd() override { close(); }
  void OnMapStart(const YAML::Mark&, const std::string& tag, YAML::anchor_t, YAML::EmitterStyle::value) override {
    open(YamlNode::Kind::kMapping, tag);
  }
  void OnMapEnd() override { close(); }

 private:
  struct Frame {
    YamlNode node;
    std::optional<YamlNode> pending_key;
  };

  static std::string explicit_tag(const std::string& tag) { return tag == "?" || tag == "!" ? std::string() : tag; }
  static std::string fmt_at(const YAML::Mark& mark, std::string_view what) {
    return std::string(what) + " at line " + std::to_string(mark.line + 1) + " column " +
           std::to_string(mark.column + 1);
  }

  void open(YamlNode::Kind kind, const std::string& tag) {
    // Tested before the push, so 128 collections may be open at once and the 129th is refused.
    // Scalars take no frame and do not count.
    if (stack_.size() >= kYamlMaxDepth) throw YamlRefusal("recursion limit exceeded");
    YamlNode n;
    n.kind = kind;
    n.tag = explicit_tag(tag);
    stack_.push_back(Frame{std::move(n), std::nullopt});
  }
  void close() {
    // The node is moved out before pop_back() destroys its frame, and put() runs after the pop so
    // that the top of the stack is the parent.
    YamlNode done = std::move(stack_.back().node);
    stack_.pop_back();
    put(std::move(done));
  }
  void put(YamlNode n) {
    if (stack_.empty()) {
      root_ = std::move(n);
      has_root_ = true;
      return;
    }
    Frame& top = stack_.back();
    if (top.node.kind == YamlNode::Kind::kSequence) {
      top.node.items.push_back(std::move(n));
    } else if (!top.pending_key) {
      // A mapping's children arrive as key, value, key, value. The key is parked here until its
      // value is complete; it may itself be a collection.
      top.pending_key = std::move(n);
    } else {
      // Entries are appended without a lookup, so a repeated key stays as two entries.
      top.node.entries.emplace_back(std::move(*top.pending_key), std::move(n));
      top.pending_key.reset();
    }
  }

  std::vector<Frame> stack_;
  YamlNode root_;
  bool has_root_ = false;
  int documents_seen_ = 0;
};

std::expected<YamlNode, std::string> parse_document(std::string_view text) {
  // The parser reads from this stream, so the stream is declared outside the parser's scope and
  // outlives it.
  std::istringstream in{std::string(text)};
  TreeBuilder builder;
  try {
    YAML::Parser parser(in);
    if (!parser.HandleNextDocument(builder) || !builder.has_root()) {
      return std::unexpected(std::string("EOF while parsing a value"));
    }
    try {
      // The inner try handles just SecondDocument; a syntax error or refusal raised by this call
      // goes on to the outer handlers.
      if (parser.HandleNextDocument(builder)) {
        return std::unexpected(std::string("deserializing from YAML containing more than one document is not supported"));
      }
    } catch (const SecondDocument&) {
      return std::unexpected(std::string("deserializing from YAML containing more than one document is not supported"));
    }
  } catch (const YamlRefusal& e) {
    return std::unexpected(std::string(e.what()));
  } catch (const YAML::DeepRecursion&) {
    // DeepRecursion derives from YAML::Exception, so its handler has to come first for this text
    // to be used.
    return std::unexpected(std::string("recursion limit exceeded"));
  } catch (const YAML::Exception& e) {
    std::string what = e.what();
    if (what.starts_with("yaml-cpp: ")) what.erase(0, 10);
    return std::unexpected(what);
  }
  return builder.take();
}

}  // namespace

}  // namespace velto::settings

extern "C" __attribute__((visibility("default"))) int velto_yaml_parse_document(const char* text, std::size_t size,
                                                                             velto::settings::YamlNode* out,
                                                                             std::string* error) {
  // On failure `out` is left untouched, and on success `error` is.
  auto doc = velto::settings::parse_document(std::string_view(text, size));
  if (!doc) {
    *error = std::move(doc.error());
    return 0;
  }
  *out = std::move(*doc);
  return 1;
}
