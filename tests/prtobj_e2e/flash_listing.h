#pragma once
// The flash listing the shipped Meridian-family profiles answer, as the
// request object decodes its class-2 alerts, whichever way the printer is reached.
#include "broker/corbce.h"
#include "protocol/replies.h"
#include "prtobj_app.h"

namespace prtobje2e {

inline Listing shippedFlashListing() {
  namespace alert = wf::protocol::reply::resource_alert;
  return {BCE_OK,
          {{alert::kEntry, 1, alert::kDone, "2;logo.mac;1;MACRO;1024;Company logo"},
           {alert::kEntry, 0, alert::kDone, "2;serif.fnt;2;FONT;1024;Serif 12 point"}}};
}

}  // namespace prtobje2e
