#pragma once
// The HTML 2.0 form field for one field of a page's form (see forms.h).

#include <gumbo.h>

#include <map>
#include <optional>
#include <string>

namespace rvl::md {

// What one field of a form becomes.
struct FormField {
  std::string html;
  long index = 0;         // among the form's elements
  bool password = false;  // the form must then travel as a post
  bool submit = false;
};

// The first index of each radio group's buttons in one form, by group name.
using RadioGroups = std::map<std::string, long, std::less<>>;

// The field for `n` (an input, select, textarea or button element); nothing for what is left
// out (no field index, a hidden field, a file upload, a reset or script button). With
// `siteNames` it keeps the page's own names and values, hidden fields included (forms.h).
std::optional<FormField> formField(const GumboNode* n, RadioGroups& radios, bool siteNames);

// Whether `tag` is one of the elements formField takes.
bool isFormField(GumboTag tag);

}  // namespace rvl::md
