#pragma once
// Forms kept through the Markdown step, for html mode. Markdown has no forms, so the converter
// writes each part of a form (its start, each field, its end) as a token of letters and digits
// that Markdown keeps as plain text, and files the part here; once the Markdown is rendered to
// HTML, the caller puts each part's HTML in its token's place (a token alone in a paragraph
// takes the paragraph's place). Only forms and fields that carry the indexes of the page they
// came from (`data-rvl-form` on the form, `data-rvl-field` on each field: the field's index among
// the form's elements) are kept; hidden fields, file uploads, reset and script buttons are left
// out, since the form is filled in the page it came from, where they still are.
//
// Each field is written as HTML 2.0: a field of index i is named "ff<i>" (radio buttons share
// the name of their group's first button, each with its own index as value; a select's options
// have their position as value), a submit button "fs<i>".
//
// With `siteNames`, for an old browser that sends the form straight to the site through its proxy
// setting, the fields keep the page's own names and values instead, hidden fields included (the
// site's tokens must travel with the form), and each form carries its own action address; only
// forms whose action is an http or https address are kept then.

#include <cstddef>
#include <string>
#include <vector>

namespace rvl::md {

struct FormPiece {
  enum class Kind { Open, Field, Close };
  Kind kind = Kind::Field;
  std::string html;        // Field: the field as HTML 2.0
  long form = -1;          // Open, Close: the form's index among the page's forms
  bool post = false;       // Open: the page's form posts (or, without siteNames, holds a password field)
  std::string action;      // Open, with siteNames: the address the page's form goes to
  std::string fields;      // Close: the indexes of the fields kept, comma-separated
  bool hasSubmit = false;  // Close: a submit button was kept
};

struct FormPieces {
  std::string nonce;  // letters that begin every token; random per page, chosen by the caller
  bool siteNames = false;
  std::vector<FormPiece> pieces;

  std::string token(std::size_t i) const { return nonce + std::to_string(i) + "z"; }
};

}  // namespace rvl::md
