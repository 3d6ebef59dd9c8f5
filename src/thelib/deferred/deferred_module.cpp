// The entry of quillmarsh-deferred.so: the table of its functions. The module
// is linked with -Bsymbolic, so these addresses are its own functions, not
// the program's forwarders of the same names.
#include "thelib/deferred/deferred.hpp"
#include "thelib/fs/exif.hpp"
#include "thelib/image/image_decoders.hpp"

extern "C" __attribute__((visibility("default"))) const qm::deferred::Table* quillmarsh_deferred_table() {
    using namespace qm;
    static const deferred::Table table{
        deferred::kTableVersion, sizeof(deferred::Table), &image::decode_jpeg, &image::decode_tiff,
        &image::decode_exr,      &exif::read_field,       &svg::svg_to_png,    &http::get,
        &http::get_text,
    };
    return &table;
}
