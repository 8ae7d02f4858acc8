// A domain list file's bytes to the list's text, against a plain reading of the file format:
// the mark picks the encoding, line breaks become LF, the text ends at its first NUL.
#include "fuzz_check.h"
#include "text/domain_list.h"

#include <QByteArrayView>
#include <QStringDecoder>
#include <optional>

namespace {

QString Lines(QStringView text) {
  QString out;
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] == u'\0') break;
    if (text[i] == u'\r') {
      out += u'\n';
      if (i + 1 < text.size() && text[i + 1] == u'\n') ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

QString Utf16(QByteArrayView bytes, bool littleEndian) {
  QString text(bytes.size() / 2, Qt::Uninitialized);
  for (qsizetype i = 0; i < text.size(); ++i) {
    const auto a = static_cast<unsigned char>(bytes[2 * i]);
    const auto b = static_cast<unsigned char>(bytes[2 * i + 1]);
    text[i] = QChar(static_cast<char16_t>(littleEndian ? a | b << 8 : b | a << 8));
  }
  return text;
}

// Nullopt where the file is refused. The legacy code page here is ISO-8859-1, whose reading
// is one character a byte.
std::optional<QString> Reference(QByteArrayView file) {
  if (file.startsWith("\xEF\xBB\xBF")) {
    // Only the first mark is the file's; a second one is a character of the text.
    QStringDecoder utf8(QStringDecoder::Utf8,
                        QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    const QString text = utf8.decode(file.sliced(3));
    if (utf8.hasError()) return std::nullopt;
    return Lines(text);
  }
  const bool little = file.startsWith("\xFF\xFE");
  if (little || file.startsWith("\xFE\xFF")) {
    if (file.size() == 3) return std::nullopt;
    return Lines(Utf16(file.sliced(2), little));
  }
  return Lines(QString::fromLatin1(file));
}

// The legacy code pages the fuzzer tries besides ISO-8859-1, for robustness only.
constexpr const char* kOtherCodePages[] = {"GBK", "UTF-8", "Shift_JIS", "no-such-charset"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArrayView file(data, static_cast<qsizetype>(size));

  const corvand::DomainListText got = corvand::DecodeDomainList(file, "ISO-8859-1");
  const std::optional<QString> want = Reference(file);
  CORVAND_FUZZ_CHECK(got.ok == want.has_value(), "acceptance differs from the file format");
  if (got.ok) {
    CORVAND_FUZZ_CHECK(got.text == *want, "the list differs from a plain reading of the file");
  } else {
    CORVAND_FUZZ_CHECK(got.errorMessage == corvand::kNoMappingMessage, "the refusal's message");
    CORVAND_FUZZ_CHECK(got.text.isEmpty(), "a refused file gives no text");
  }

  const char* other = kOtherCodePages[size % std::size(kOtherCodePages)];
  const corvand::DomainListText legacy = corvand::DecodeDomainList(file, other);
  if (legacy.ok) {
    CORVAND_FUZZ_CHECK(!legacy.text.contains(u'\r'), "every line break is an LF");
    CORVAND_FUZZ_CHECK(!legacy.text.contains(QChar(u'\0')), "the list ends at its first NUL");
  }
  // Only a mark can make a file fail; the legacy code page never refuses bytes.
  const bool marked =
      file.startsWith("\xEF\xBB\xBF") || file.startsWith("\xFF\xFE") || file.startsWith("\xFE\xFF");
  CORVAND_FUZZ_CHECK(legacy.ok || marked, "an unmarked file is never refused");
  return 0;
}
