// Range values as the configuration page posts them back. The page shows
// every range value in a field of LINEAR_RANGE_VALUE_CONVERSION (below) and
// its Save posts every field as its text, the fields nobody touched
// included. Read back as numbers, values finer than the page shows would
// change at every save of another channel: 0.0125 (shown "0.013") would
// become 0.013 and 1e-7 (shown "0.000") 0. A field whose text is still
// exactly the page's own text of the value it showed is taken as left alone
// and keeps that value, bit for bit.
#ifndef LINEAR_TEXT_POSTED_VALUE_H
#define LINEAR_TEXT_POSTED_VALUE_H

// The conversion the configuration page prints every range value with,
// stated here once: the page's templates are written with it, and
// posted_range_value compares a posted text with the value's text in it.
#define LINEAR_RANGE_VALUE_CONVERSION "%.3f"

namespace linear {

// The value to store for the posted text of a field that showed `shown`:
// shown itself when the text is exactly its text in the page's conversion,
// otherwise the text as atof reads it (text without a leading number gives
// 0), in single precision. Any other text, even one of the same number ("0"
// where the page showed "0.000"), is taken as typed.
float posted_range_value(const char *posted, float shown);

}  // namespace linear

#endif
