/*
 * Turns PNG and JPEG files and decoded video frames into Picture, a block of ARGB words, and turns
 * Picture back into PNG files or renderer images. decodePicture picks the decoder by the file's
 * first bytes; JPEGs go through FFmpeg and pictureFromFrame, then get their orientation from the
 * EXIF block. Decoding only records that orientation. scaledUpright is the step that applies it to
 * the pixels, so it belongs between decoding and writePng or toImage, which both take the words as
 * they lie. No state is shared between calls.
 */
#include "graphics/Picture.h"

#include <cairo.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>

namespace gfx {

std::optional<Picture> pictureFromFrame(AVFrame const* f)
{
    // Rounds first and clamps after, because the colour sums below can leave the byte range: luma
    // 255 with a red difference of 127 gives 433, stored as 255.
    auto clamp255 = [](double v) { return static_cast<unsigned char>(std::clamp(std::lround(v), 0L, 255L)); };
    // A null frame and an unknown pixel format both end up as a null descriptor, which the check
    // after the RGB24 case turns into nullopt.
    auto const* desc = f ? av_pix_fmt_desc_get(AVPixelFormat(f->format)) : nullptr;
    // RGB24 has to be taken here, since the next check refuses formats flagged as RGB.
    if (desc && f->format == AV_PIX_FMT_RGB24 && f->width > 0 && f->height > 0) {
        Picture p { f->width, f->height, std::vector<std::uint32_t>(std::size_t(f->width) * std::size_t(f->height)) };
        for (int y = 0; y < p.height; ++y) {
            // The line size can exceed width * 3 through padding and FFmpeg allows it to be
            // negative for bottom-up frames, so the row offset is computed in a signed type.
            unsigned char const* row = f->data[0] + std::ptrdiff_t(y) * f->linesize[0];
            for (int x = 0; x < p.width; ++x, row += 3)
                p.argb[std::size_t(y) * std::size_t(p.width) + std::size_t(x)] =
                    0xff000000u | (std::uint32_t(row[0]) << 16) | (std::uint32_t(row[1]) << 8) | row[2];
        }
        return p;
    }
    if (!desc || (desc->flags & AV_PIX_FMT_FLAG_RGB) || desc->comp[0].depth != 8 || f->width <= 0 || f->height <= 0)
        return std::nullopt;
    // With fewer than three components there is no colour difference to read, so the chroma planes
    // stay untouched and luma alone fills red, green and blue.
    bool const grey = desc->nb_components < 3;
    bool const packed = f->format == AV_PIX_FMT_YUYV422;
    // Of the colour formats that are not planar, only YUYV422 has a reading path below.
    if (!grey && !packed && !(desc->flags & AV_PIX_FMT_FLAG_PLANAR))
        return std::nullopt;
    // Video's limited range (luma 16 to 235, chroma 16 to 240) unless marked full, as JPEG's "j" formats are; grey
    // without a mark is full.
    AVPixelFormat const fmt = AVPixelFormat(f->format);
    bool const jpegFormat = fmt == AV_PIX_FMT_YUVJ420P || fmt == AV_PIX_FMT_YUVJ422P || fmt == AV_PIX_FMT_YUVJ444P
        || fmt == AV_PIX_FMT_YUVJ440P || fmt == AV_PIX_FMT_YUVJ411P;
    // An explicit mark on the frame wins. Only an unmarked frame falls back to its format, where
    // the J formats and grey count as full range.
    bool const limited = f->color_range == AVCOL_RANGE_MPEG
        || (f->color_range == AVCOL_RANGE_UNSPECIFIED && !jpegFormat && !grey);
    // Stretches limited range to 0 to 255: luma 235 becomes (235 - 16) * 255 / 219 = 255, and
    // chroma 240 becomes (240 - 128) * 255 / 224 = 127.5. Full range passes through unscaled.
    double const lumaScale = limited ? 255.0 / 219 : 1, lumaBase = limited ? 16 : 0;
    double const chromaScale = limited ? 255.0 / 224 : 1;
    Picture p;
    p.width = f->width;
    p.height = f->height;
    p.argb.resize(std::size_t(p.width) * std::size_t(p.height));
    for (int y = 0; y < p.height; ++y) {
        unsigned char const* ly = f->data[0] + std::ptrdiff_t(y) * f->linesize[0];
        // Shifting by the format's subsampling finds the shared chroma row: with 4:2:0, luma rows
        // 6 and 7 both use chroma row 3.
        int const cy = y >> desc->log2_chroma_h;
        for (int x = 0; x < p.width; ++x) {
            // Packed YUYV: Y0 U Y1 V for each two pixels.
            double const Y = ((packed ? ly[2 * x] : ly[x]) - lumaBase) * lumaScale;
            unsigned char r = clamp255(Y), g = r, b = r;
            if (!grey) {
                double cb, cr;
                if (packed) {
                    // Integer division finds the four-byte group of the pixel. For x = 5 the group
                    // starts at byte 8, so U is byte 9 and V byte 11, while the pixel's own luma
                    // is byte 10.
                    unsigned char const* pair = ly + 4 * (x / 2);
                    cb = pair[1] - 128.0;
                    cr = pair[3] - 128.0;
                } else {
                    int const cx = x >> desc->log2_chroma_w;
                    cb = f->data[1][std::ptrdiff_t(cy) * f->linesize[1] + cx] - 128.0;
                    cr = f->data[2][std::ptrdiff_t(cy) * f->linesize[2] + cx] - 128.0;
                }
                cb *= chromaScale;
                cr *= chromaScale;
                // The BT.601 conversion that JPEG also uses, with cb and cr already centred on
                // zero. The same weights serve each accepted YUV frame; the frame's colour space
                // field is not consulted.
                r = clamp255(Y + 1.402 * cr);
                g = clamp255(Y - 0.344136 * cb - 0.714136 * cr);
                b = clamp255(Y + 1.772 * cb);
            }
            p.argb[std::size_t(y) * std::size_t(p.width) + std::size_t(x)] =
                0xff000000u | (std::uint32_t(r) << 16) | (std::uint32_t(g) << 8) | b;
        }
    }
    return p;
}

namespace {

// nullopt means the file could not be opened. An empty file gives an empty string, which
// decodePicture's length check then refuses.
std::optional<std::string> readAll(std::string const& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Assembles the bytes by hand, so the result does not depend on the machine's byte order or on p
// being aligned. The caller makes sure two bytes are there.
unsigned read16(unsigned char const* p, bool little)
{
    return little ? unsigned(p[0] | (p[1] << 8)) : unsigned((p[0] << 8) | p[1]);
}

// The top byte is made unsigned before its shift by 24; as a plain int, a byte of 0x80 or more
// would be shifted into the sign bit.
std::uint32_t read32(unsigned char const* p, bool little)
{
    return little ? std::uint32_t(p[0] | (p[1] << 8) | (p[2] << 16)) | (std::uint32_t(p[3]) << 24)
                  : (std::uint32_t(p[0]) << 24) | std::uint32_t((p[1] << 16) | (p[2] << 8) | p[3]);
}

// The orientation tag (0x0112) of the first IFD of an EXIF block ("Exif\0\0" then a TIFF header).
int orientationInExif(unsigned char const* p, std::size_t n)
{
    // 14 bytes are the six of the identifier plus the eight of the TIFF header. The explicit
    // length of 6 matters because the identifier ends in two zero bytes, at which a C string would
    // stop.
    if (n < 14 || std::string(reinterpret_cast<char const*>(p), 6) != std::string("Exif\0\0", 6))
        return 0;
    // Offsets inside the block count from the TIFF header, so the pointer and the remaining length
    // both move past the identifier.
    p += 6;
    n -= 6;
    bool const little = p[0] == 'I' && p[1] == 'I';
    if (!little && !(p[0] == 'M' && p[1] == 'M'))
        return 0;
    std::uint32_t const ifd = read32(p + 4, little);
    if (ifd + 2 > n)
        return 0;
    unsigned const count = read16(p + ifd, little);
    for (unsigned i = 0; i < count; ++i) {
        std::size_t const at = ifd + 2 + std::size_t(i) * 12;
        if (at + 12 > n)
            return 0;
        // A directory entry is 12 bytes: tag, type, count, then the value at byte 8. The
        // orientation is a 16-bit value, which sits in the first two bytes of that field in either
        // byte order.
        if (read16(p + at, little) == 0x0112)
            return int(read16(p + at + 8, little));
    }
    return 0;
}

// Copies the pixels out of an image surface that the caller still owns and must destroy.
// Orientation stays Up.
std::optional<Picture> fromSurface(cairo_surface_t* s)
{
    // Cairo reports a failed load through an error surface and not a null pointer, so the status
    // is what tells success.
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS)
        return std::nullopt;
    cairo_surface_flush(s);
    Picture p;
    p.width = cairo_image_surface_get_width(s);
    p.height = cairo_image_surface_get_height(s);
    int const stride = cairo_image_surface_get_stride(s);
    unsigned char const* data = cairo_image_surface_get_data(s);
    // In RGB24 surfaces the top byte of each word is undefined, so it is forced to 0xff; otherwise
    // the picture could come out transparent.
    bool const opaque = cairo_image_surface_get_format(s) == CAIRO_FORMAT_RGB24;
    p.argb.resize(std::size_t(p.width) * std::size_t(p.height));
    for (int y = 0; y < p.height; ++y) {
        auto const* row = reinterpret_cast<std::uint32_t const*>(data + std::size_t(y) * std::size_t(stride));
        for (int x = 0; x < p.width; ++x)
            p.argb[std::size_t(y) * std::size_t(p.width) + std::size_t(x)] = opaque ? row[x] | 0xff000000u : row[x];
    }
    return p;
}

std::optional<Picture> decodeJpeg(std::string const& bytes)
{
    AVCodec const* codec = avcodec_find_decoder(AV_CODEC_ID_MJPEG);
    if (!codec)
        return std::nullopt;
    // FFmpeg's free functions take the address of the pointer, hence the small lambdas. Holding
    // all three objects this way releases them on each early return.
    std::unique_ptr<AVCodecContext, void (*)(AVCodecContext*)> ctx(avcodec_alloc_context3(codec),
                                                                  [](AVCodecContext* c) { avcodec_free_context(&c); });
    std::unique_ptr<AVPacket, void (*)(AVPacket*)> packet(av_packet_alloc(), [](AVPacket* p) { av_packet_free(&p); });
    std::unique_ptr<AVFrame, void (*)(AVFrame*)> frame(av_frame_alloc(), [](AVFrame* f) { av_frame_free(&f); });
    if (!ctx || !packet || !frame || avcodec_open2(ctx.get(), codec, nullptr) < 0)
        return std::nullopt;
    // av_new_packet also allocates the padding past the data that FFmpeg's decoders may read into,
    // which the string's own buffer would not promise.
    if (av_new_packet(packet.get(), int(bytes.size())) < 0)
        return std::nullopt;
    std::copy(bytes.begin(), bytes.end(), packet->data);
    if (avcodec_send_packet(ctx.get(), packet.get()) < 0)
        return std::nullopt;
    // The null packet marks the end of input, so a decoder that holds frames back hands this one
    // over.
    avcodec_send_packet(ctx.get(), nullptr);
    if (avcodec_receive_frame(ctx.get(), frame.get()) < 0)
        return std::nullopt;
    auto p = pictureFromFrame(frame.get());
    if (p)
        p->orientation = orientationFromExif(exifOrientation(bytes));
    return p;
}

// The stored pixel (x, y) of a w x h bitmap that the upright pixel (ux, uy) shows.
void storedPixel(Orientation o, int w, int h, int ux, int uy, int& x, int& y)
{
    // w and h are the stored sizes, not the upright ones. For Right with a 4 x 3 bitmap the
    // upright picture is 3 x 4, and its top left pixel (0, 0) comes from (0, 2), the bottom left
    // stored one.
    switch (o) {
    case Orientation::Up: x = ux; y = uy; break;
    case Orientation::Down: x = w - 1 - ux; y = h - 1 - uy; break;
    case Orientation::Left: x = w - 1 - uy; y = ux; break;
    case Orientation::Right: x = uy; y = h - 1 - ux; break;
    case Orientation::UpMirrored: x = w - 1 - ux; y = uy; break;
    case Orientation::DownMirrored: x = ux; y = h - 1 - uy; break;
    case Orientation::LeftMirrored: x = uy; y = ux; break;
    case Orientation::RightMirrored: x = w - 1 - uy; y = h - 1 - ux; break;
    }
}

// Exactly the four cases in which storedPixel exchanges x and y. The two must agree, or
// scaledUpright would size its output wrongly and read outside the bitmap.
bool turnsSideways(Orientation o)
{
    return o == Orientation::Left || o == Orientation::Right || o == Orientation::LeftMirrored ||
           o == Orientation::RightMirrored;
}

}

// The 0 that exifOrientation returns for a missing tag falls into the default, as 1 does.
Orientation orientationFromExif(int value)
{
    switch (value) {
    case 2: return Orientation::UpMirrored;
    case 3: return Orientation::Down;
    case 4: return Orientation::DownMirrored;
    case 5: return Orientation::LeftMirrored;
    case 6: return Orientation::Right;
    case 7: return Orientation::RightMirrored;
    case 8: return Orientation::Left;
    default: return Orientation::Up;
    }
}

// Walks the JPEG's segments from just after the start marker until one yields an orientation, the
// image data begins, or the structure stops making sense. An APP1 segment without a usable tag,
// such as one holding XMP, is passed over.
int exifOrientation(std::string const& jpeg)
{
    auto const* p = reinterpret_cast<unsigned char const*>(jpeg.data());
    std::size_t const n = jpeg.size();
    if (n < 4 || p[0] != 0xff || p[1] != 0xd8)
        return 0;
    std::size_t at = 2;
    while (at + 4 <= n && p[at] == 0xff) {
        unsigned const marker = p[at + 1];
        if (marker == 0xda || marker == 0xd9)
            break;   // the image data: no EXIF block came before it
        // The length is big-endian and counts its own two bytes but not the marker. A segment at 2
        // with length 16 therefore has 14 bytes of payload from 6, and the next marker is at 20.
        std::size_t const length = read16(p + at + 2, false);
        if (length < 2 || at + 2 + length > n)
            break;
        if (marker == 0xe1)
            if (int o = orientationInExif(p + at + 4, length - 2))
                return o;
        at += 2 + length;
    }
    return 0;
}

// Goes by content, so the file's extension plays no part. For a PNG the bytes read here serve only
// for recognition, and Cairo opens the path again.
std::optional<Picture> decodePicture(std::string const& path)
{
    auto bytes = readAll(path);
    // Eight bytes is the length of the PNG signature, and also guards the two-byte JPEG check.
    if (!bytes || bytes->size() < 8)
        return std::nullopt;
    if (bytes->compare(0, 8, "\x89PNG\r\n\x1a\n") == 0) {
        cairo_surface_t* s = cairo_image_surface_create_from_png(path.c_str());
        auto p = fromSurface(s);
        cairo_surface_destroy(s);
        return p;
    }
    if (static_cast<unsigned char>((*bytes)[0]) == 0xff && static_cast<unsigned char>((*bytes)[1]) == 0xd8)
        return decodeJpeg(*bytes);
    return std::nullopt;
}

// The result carries orientation Up, because its pixels are already turned. A picture without area
// gives an empty one.
Picture scaledUpright(Picture const& picture, int maxSide)
{
    int const W = picture.width, H = picture.height;
    if (W <= 0 || H <= 0)
        return {};
    // The box of the unturned picture, then its sides swapped for a picture that lies on its side.
    double bw = W, bh = H;
    // 4000 x 3000 with a limit of 1280 has a ratio above 1 and becomes 1280 x 960; if it lies on
    // its side, the output is then 960 x 1280. Smaller pictures are not enlarged.
    if (W > maxSide || H > maxSide) {
        double const r = double(W) / H;
        if (r > 1) {
            bw = maxSide;
            bh = maxSide / r;
        } else {
            bh = maxSide;
            bw = r * maxSide;
        }
    }
    // The lower bound of 1 keeps thin strips alive: 5000 x 1 would otherwise shrink to a height of
    // 0.256, rounded to 0.
    int const boxW = std::max(1, int(std::lround(bw))), boxH = std::max(1, int(std::lround(bh)));
    // Each axis gets its own factor, taken from the rounded box, so the scaled picture ends
    // exactly on the box's edges.
    double const kx = double(boxW) / W, ky = double(boxH) / H;
    bool const sideways = turnsSideways(picture.orientation);
    int const outW = sideways ? boxH : boxW, outH = sideways ? boxW : boxH;

    // Cairo does not copy this memory, so the picture's words must stay in place until the source
    // is destroyed. The const_cast only satisfies the signature; the surface is just read.
    cairo_surface_t* source = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(const_cast<std::uint32_t*>(picture.argb.data())), CAIRO_FORMAT_ARGB32, W, H,
        W * 4);
    // The one filtered pass: the stored picture scaled into the output's pixels (a pure scale, which Cairo's
    // downscaling filter handles fastest); the turn is taken as each output pixel is copied out of Cairo's buffer.
    cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, boxW, boxH);
    cairo_t* cr = cairo_create(target);
    cairo_scale(cr, kx, ky);
    cairo_set_source_surface(cr, source, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    // Repeats the edge pixels for samples past the border; without it the filter would mix in
    // transparency and leave faint edges.
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_destroy(source);
    // Completes pending drawing before the pixels are read straight from memory.
    cairo_surface_flush(target);

    Picture out;
    out.width = outW;
    out.height = outH;
    out.argb.resize(std::size_t(outW) * std::size_t(outH));
    unsigned char const* data = cairo_image_surface_get_data(target);
    std::size_t const stride = std::size_t(cairo_image_surface_get_stride(target));
    for (int uy = 0; uy < outH; ++uy)
        for (int ux = 0; ux < outW; ++ux) {
            int x = 0, y = 0;
            // Runs over output pixels and looks up the source of each, so the output gets no
            // holes. It is given the box before the swap of sides, as that is how the target is
            // laid out.
            storedPixel(picture.orientation, boxW, boxH, ux, uy, x, y);
            out.argb[std::size_t(uy) * std::size_t(outW) + std::size_t(ux)] =
                reinterpret_cast<std::uint32_t const*>(data + std::size_t(y) * stride)[x];
        }
    cairo_surface_destroy(target);
    return out;
}

// Writes the words as stored and does not look at the orientation. A turned picture has to go
// through scaledUpright first to be saved upright.
bool writePng(Picture const& picture, std::string const& path)
{
    if (picture.width <= 0 || picture.height <= 0)
        return false;
    cairo_surface_t* s = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(const_cast<std::uint32_t*>(picture.argb.data())), CAIRO_FORMAT_ARGB32,
        picture.width, picture.height, picture.width * 4);
    bool const ok = cairo_surface_write_to_png(s, path.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(s);
    return ok;
}

// Reorders each word into bytes without undoing the premultiplication: 0x80402010 becomes 40 20 10
// 80. Orientation is not applied here either.
ui::Image toImage(Picture const& picture)
{
    auto rgba = std::make_shared<std::string>(picture.argb.size() * 4, '\0');
    for (std::size_t i = 0; i < picture.argb.size(); ++i) {
        std::uint32_t const p = picture.argb[i];
        (*rgba)[i * 4] = char((p >> 16) & 0xff);
        (*rgba)[i * 4 + 1] = char((p >> 8) & 0xff);
        (*rgba)[i * 4 + 2] = char(p & 0xff);
        (*rgba)[i * 4 + 3] = char((p >> 24) & 0xff);
    }
    return ui::Image::fromPixels(picture.width, picture.height, std::move(rgba));
}

}
