// The META scan of an HTML page's head, over the undecoded bytes. It walks the markup once,
// tag by tag, so a page of any size or shape costs one pass and cannot trap it.
#include <algorithm>
#include <array>
#include <cstring>

#include "text/ascii.h"
#include "text/media_type.h"
#include "text/page_text.h"

namespace corvand {
namespace {

struct Attribute {
  QByteArrayView name;
  QByteArrayView value;
};

struct Tag {
  bool end = false;  // an end tag, </name>
  QByteArrayView name;
  // The few META needs; the first of a name wins, as in HTML.
  std::optional<QByteArrayView> charset;
  std::optional<QByteArrayView> httpEquiv;
  std::optional<QByteArrayView> content;
};

class HeadScanner {
 public:
  explicit HeadScanner(QByteArrayView page) : page_(page) {}

  std::optional<QByteArray> Charset() {
    enum class Stage { BeforeHtml, BeforeHead, InHead } stage = Stage::BeforeHtml;
    std::optional<QByteArray> fromHttpEquiv;
    Tag tag;
    while (NextTag(tag)) {
      if (!tag.end) SkipRawText(tag.name);
      switch (stage) {
        case Stage::BeforeHtml:
          if (!tag.end && Is(tag, "html")) stage = Stage::BeforeHead;
          break;
        case Stage::BeforeHead:
          if (!tag.end && Is(tag, "head")) stage = Stage::InHead;
          if (!tag.end && Is(tag, "body")) return std::nullopt;
          break;
        case Stage::InHead:
          // The head ends at its end tag, or where the body begins without one.
          if (tag.end ? Is(tag, "head") : Is(tag, "body")) return fromHttpEquiv;
          if (tag.end || !Is(tag, "meta")) break;
          if (tag.charset) {
            const QByteArrayView charset = ascii::Trimmed(*tag.charset);
            if (!charset.isEmpty()) return charset.toByteArray();
          }
          if (!fromHttpEquiv && tag.httpEquiv && tag.content &&
              ascii::EqualsIgnoringCase(ascii::Trimmed(*tag.httpEquiv), "content-type")) {
            fromHttpEquiv = CharsetFromContentType(*tag.content);
          }
          break;
      }
    }
    return stage == Stage::InHead ? fromHttpEquiv : std::nullopt;
  }

 private:
  static bool Is(const Tag& tag, QByteArrayView name) {
    return ascii::EqualsIgnoringCase(tag.name, name);
  }

  // Moves to the next start or end tag and reads it; comments, doctypes and processing
  // instructions are stepped over. False at the end of the page.
  bool NextTag(Tag& tag) {
    for (;;) {
      const qsizetype lt = page_.indexOf('<', at_);
      if (lt < 0 || lt + 1 >= page_.size()) return false;
      at_ = lt + 1;
      const char next = page_[at_];
      if (next == '!') {
        if (ascii::HasAtIgnoringCase(page_, at_, "!--")) {
          // "<!-->" and "<!--->" close at once, so the search begins inside the opener.
          const qsizetype close = page_.indexOf("-->", at_ + 1);
          if (close < 0) return false;
          at_ = close + 3;
        } else if (!SkipPast('>')) {
          return false;
        }
      } else if (next == '?') {
        if (!SkipPast('>')) return false;
      } else if (next == '/' && at_ + 1 < page_.size() && ascii::IsLetter(page_[at_ + 1])) {
        ++at_;
        return ReadTag(tag, true);
      } else if (ascii::IsLetter(next)) {
        return ReadTag(tag, false);
      }
    }
  }

  bool SkipPast(char c) {
    const qsizetype found = page_.indexOf(c, at_);
    if (found < 0) return false;
    at_ = found + 1;
    return true;
  }

  static bool EndsName(char c) { return ascii::IsSpace(c) || c == '/' || c == '>'; }

  // Reads the name and attributes up to the closing '>'. False when the page ends inside.
  bool ReadTag(Tag& tag, bool end) {
    tag = Tag{};
    tag.end = end;
    const qsizetype nameStart = at_;
    while (at_ < page_.size() && !EndsName(page_[at_])) ++at_;
    tag.name = page_.sliced(nameStart, at_ - nameStart);
    for (;;) {
      while (at_ < page_.size() && (ascii::IsSpace(page_[at_]) || page_[at_] == '/')) ++at_;
      if (at_ >= page_.size()) return false;
      if (page_[at_] == '>') {
        ++at_;
        return true;
      }
      std::optional<Attribute> attribute = ReadAttribute();
      if (!attribute) return false;
      Keep(tag, *attribute);
    }
  }

  std::optional<Attribute> ReadAttribute() {
    const qsizetype nameStart = at_;
    ++at_;  // the first character belongs to the name, even an '='
    while (at_ < page_.size() && !EndsName(page_[at_]) && page_[at_] != '=') ++at_;
    Attribute attribute{page_.sliced(nameStart, at_ - nameStart), {}};
    qsizetype look = at_;
    while (look < page_.size() && ascii::IsSpace(page_[look])) ++look;
    if (look >= page_.size() || page_[look] != '=') return attribute;
    at_ = look + 1;
    while (at_ < page_.size() && ascii::IsSpace(page_[at_])) ++at_;
    if (at_ >= page_.size()) return std::nullopt;
    const char quote = page_[at_];
    if (quote == '"' || quote == '\'') {
      const qsizetype close = page_.indexOf(quote, at_ + 1);
      if (close < 0) return std::nullopt;
      attribute.value = page_.sliced(at_ + 1, close - at_ - 1);
      at_ = close + 1;
    } else {
      const qsizetype valueStart = at_;
      while (at_ < page_.size() && !ascii::IsSpace(page_[at_]) && page_[at_] != '>') ++at_;
      attribute.value = page_.sliced(valueStart, at_ - valueStart);
    }
    return attribute;
  }

  static void Keep(Tag& tag, const Attribute& attribute) {
    const auto keepFirst = [&](std::optional<QByteArrayView>& slot, QByteArrayView name) {
      if (!slot && ascii::EqualsIgnoringCase(attribute.name, name)) slot = attribute.value;
    };
    keepFirst(tag.charset, "charset");
    keepFirst(tag.httpEquiv, "http-equiv");
    keepFirst(tag.content, "content");
  }

  // The content of script, style and the like is text, not markup: a "<meta" inside a
  // script's string must not count. Steps to the element's end tag, or to the page's end.
  void SkipRawText(QByteArrayView name) {
    static constexpr std::array<QByteArrayView, 8> kRawText{
        "script", "style", "title", "textarea", "xmp", "iframe", "noembed", "noframes"};
    if (std::ranges::none_of(
            kRawText, [&](QByteArrayView raw) { return ascii::EqualsIgnoringCase(name, raw); })) {
      return;
    }
    for (;;) {
      const qsizetype close = page_.indexOf("</", at_);
      if (close < 0) {
        at_ = page_.size();
        return;
      }
      const qsizetype after = close + 2 + name.size();
      if (ascii::HasAtIgnoringCase(page_, close + 2, name) &&
          (after == page_.size() || EndsName(page_[after]))) {
        at_ = close;
        return;
      }
      at_ = close + 2;
    }
  }

  QByteArrayView page_;
  qsizetype at_ = 0;
};

}  // namespace

std::optional<QByteArray> MetaCharset(QByteArrayView body) {
  return HeadScanner(body).Charset();
}

}  // namespace corvand
