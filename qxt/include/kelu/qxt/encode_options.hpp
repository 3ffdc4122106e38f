// How the QXT writer lays a value out.
#pragma once

namespace kelu::qxt {

struct EncodeOptions {
    // True: table cells holding objects or arrays always travel as attachment
    // lines under their row. False: a column whose values are objects of one
    // shape may be flattened into path columns ("m>x", "m>y").
    bool nested_as_attachments = true;
};

}  // namespace kelu::qxt
