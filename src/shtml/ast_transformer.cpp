#include "shtml/ast_transformer.h"

#include <cmark-gfm.h>

#include "shtml/fetch_image.h"
#include "shtml/proxy_link.h"
#include "util/log.h"
#include "util/short_id.h"

namespace rvl::shtml {

void AstTransformer::transform(cmark_node* document) {
  // The walk runs after the parser has finished, so the nodes that the autolink extension adds
  // in its postprocess pass are links here like any other.
  cmark_iter* iter = cmark_iter_new(document);
  cmark_event_type ev;
  while ((ev = cmark_iter_next(iter)) != CMARK_EVENT_DONE) {
    if (ev != CMARK_EVENT_ENTER) continue;
    cmark_node* node = cmark_iter_get_node(iter);
    switch (cmark_node_get_type(node)) {
      case CMARK_NODE_LINK: {
        const char* dest = cmark_node_get_url(node);
        cmark_node_set_url(node, proxyLink(dest ? dest : "", imgType, maxSize).c_str());
        break;
      }
      case CMARK_NODE_IMAGE: {
        const char* dest = cmark_node_get_url(node);
        std::string src = dest ? dest : "";
        std::string id = imageKey(newShortId(), imgType);
        Result<std::int64_t> stored =
            fetch ? fetch(id, src, imgType, maxSize, imgOpt)
                  : fetchImage(id, src, imgType, maxSize, imgOpt);
        if (stored) {
          cmark_node_set_url(node, ("/imgz/" + id).c_str());
          totSize += *stored;
          break;
        }
        RVL_LOG("{}", stored.error().message);
        // Drop the image but keep its alternative text in its place, and walk on from there:
        // park the iterator on the previous sibling's exit (or the parent's entry), so that the
        // next step lands on the text that took the image's place (an image in it is a real
        // image now, and is fetched like any other), or else on the node after the image.
        cmark_node* prev = cmark_node_previous(node);
        cmark_node* parent = cmark_node_parent(node);
        while (cmark_node* alt = cmark_node_first_child(node)) cmark_node_insert_before(node, alt);
        cmark_node_free(node);  // also unlinks it
        if (prev) {
          cmark_iter_reset(iter, prev, CMARK_EVENT_EXIT);
        } else {
          cmark_iter_reset(iter, parent, CMARK_EVENT_ENTER);
        }
        break;
      }
      default:
        break;
    }
  }
  cmark_iter_free(iter);
}

}  // namespace rvl::shtml
