#include "shtml/kept_forms.h"

#include <gtest/gtest.h>

namespace rvl::shtml {
namespace {

// A form's start and end take the place of their paragraphs; a field stands where its token
// stood; a word that merely begins like a token, or names a piece that does not exist, stays.
TEST(KeptForms, TokensBecomeTheirHtml) {
  md::FormPieces forms;
  forms.nonce = "RvlFormAbcx";
  md::FormPiece open;
  open.kind = md::FormPiece::Kind::Open;
  open.form = 2;
  open.post = true;
  md::FormPiece field;
  field.html = "<INPUT TYPE=\"text\" NAME=\"ff0\">";
  md::FormPiece close;
  close.kind = md::FormPiece::Kind::Close;
  close.fields = "0";
  forms.pieces = {open, field, close};
  const FormTarget target{"http://site/a?b=\"c\"", "gif", 200};

  std::string html = placeForms(
      "<p>RvlFormAbcx0z</p>\n<p>Name: RvlFormAbcx1z RvlFormAbcx RvlFormAbcx9z</p>\n<p>RvlFormAbcx2z</p>\n", forms, target);
  EXPECT_EQ(html,
            "<FORM ACTION=\"/\" METHOD=\"POST\"><INPUT TYPE=\"hidden\" NAME=\"m\" VALUE=\"html\">"
            "<INPUT TYPE=\"hidden\" NAME=\"t\" VALUE=\"gif\"><INPUT TYPE=\"hidden\" NAME=\"s\" VALUE=\"200\">"
            "<INPUT TYPE=\"hidden\" NAME=\"url\" VALUE=\"http://site/a?b=&#34;c&#34;\">"
            "<INPUT TYPE=\"hidden\" NAME=\"rvlform\" VALUE=\"2\">\n"
            "<p>Name: <INPUT TYPE=\"text\" NAME=\"ff0\"> RvlFormAbcx RvlFormAbcx9z</p>\n"
            "<INPUT TYPE=\"hidden\" NAME=\"rvlfields\" VALUE=\"0\"><INPUT TYPE=\"submit\" VALUE=\"Submit\"></FORM>\n");
}

}  // namespace
}  // namespace rvl::shtml
