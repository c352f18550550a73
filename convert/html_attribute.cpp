// Escaping of unquoted attribute values.
#include "convert/html_attribute.h"

namespace tallowen {
namespace {

bool EndsAttribute(char16_t c) {
  return c <= u' ' || c == u'"' || c == u'\'' || c == u'<' || c == u'>' || c == u'`' ||
         c == u'\x7f';
}

}  // namespace

void AppendAttributeValue(Text& out, TextView value) {
  // Copy runs of ordinary characters in one go; only the rare special one is
  // written as a reference.
  std::size_t runStart = 0;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (!EndsAttribute(value[i])) continue;
    out.append(value.substr(runStart, i - runStart));
    out += u"&#";
    out += IntText(static_cast<int>(value[i]));
    out += u';';
    runStart = i + 1;
  }
  out.append(value.substr(runStart));
}

}  // namespace tallowen
