#include "bounded_read.h"

#include <algorithm>

namespace corvand {

namespace {

constexpr qsizetype kChunkBytes = qsizetype{1} << 20;

bool IsUtf16(QByteArrayView bytes) {
  return bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF");
}

}  // namespace

BoundedInput ReadBounded(QIODevice& device, qsizetype maxBytes, qsizetype maxLines) {
  BoundedInput input;
  // The most the buffer ever needs: the bound, and one chunk past it to see it was passed.
  const qsizetype most = maxBytes + kChunkBytes;
  // A file says its size, so it is read into one block of that size, not a growing one.
  if (!device.isSequential()) input.bytes.reserve(std::min<qint64>(device.size(), maxBytes + 1));
  QByteArray chunk(kChunkBytes, Qt::Uninitialized);
  qsizetype lineFeeds = 0;
  for (;;) {
    const qint64 got = device.read(chunk.data(), chunk.size());
    if (got < 0) {
      input.end = BoundedInput::End::Unreadable;
      input.error = device.errorString();
      input.bytes.clear();
      return input;
    }
    if (got == 0) return input;
    const qsizetype start = input.bytes.size();
    const qsizetype needed = start + static_cast<qsizetype>(got);
    if (needed > input.bytes.capacity()) {
      // Doubling as QByteArray does, but never past what the bound can need.
      input.bytes.reserve(std::min(most, std::max(needed, 2 * input.bytes.capacity())));
    }
    input.bytes.append(chunk.constData(), static_cast<qsizetype>(got));
    const bool utf16 = IsUtf16(input.bytes);
    const QByteArrayView added = QByteArrayView(input.bytes).sliced(start);
    if (const qsizetype nul = utf16 ? -1 : added.indexOf('\0');
        nul >= 0 && start + nul < maxBytes) {
      input.end = BoundedInput::End::AtNul;
      input.bytes.truncate(start + nul + 1);
      return input;
    }
    if (!utf16) lineFeeds += std::count(added.begin(), added.end(), '\n');
    if (input.bytes.size() > maxBytes || lineFeeds > maxLines) {
      input.end = BoundedInput::End::TooLarge;
      input.bytes = QByteArray();
      return input;
    }
  }
}

}  // namespace corvand
