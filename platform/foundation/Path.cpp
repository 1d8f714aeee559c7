/*
 * Splits and joins paths purely as text, without touching the file system or resolving "." and
 * "..". The path helpers drop trailing slashes first, so "a/b/" and "a/b" act alike.
 */
#include "foundation/Path.h"

namespace fnd::path {

namespace {
std::string_view trimTrailingSlashes(std::string_view p)
{
    // The size test keeps a lone "/": "///" shrinks to the root, not to nothing.
    while (p.size() > 1 && p.back() == '/')
        p.remove_suffix(1);
    return p;
}
}

std::string lastPathComponent(std::string_view path)
{
    auto p = trimTrailingSlashes(path);
    if (p == "/")
        return "/";
    auto slash = p.rfind('/');
    return std::string(slash == std::string_view::npos ? p : p.substr(slash + 1));
}

std::string pathExtension(std::string_view path)
{
    auto name = lastPathComponent(path);
    auto dot = name.rfind('.');
    // ".profile" and "name." have no extension; "x.tar.gz" has "gz".
    if (dot == std::string::npos || dot == 0 || dot + 1 == name.size())
        return {};
    return name.substr(dot + 1);
}

std::string deletingPathExtension(std::string_view path)
{
    auto p = trimTrailingSlashes(path);
    auto ext = pathExtension(p);
    if (ext.empty())
        return std::string(p);
    // For "a/b.mp3/", 7 - 3 - 1 = 3 characters remain: "a/b".
    return std::string(p.substr(0, p.size() - ext.size() - 1));
}

std::string deletingLastPathComponent(std::string_view path)
{
    auto p = trimTrailingSlashes(path);
    auto slash = p.rfind('/');
    // "b" has no parent and gives "", while "/b" below gives "/".
    if (slash == std::string_view::npos)
        return {};
    if (slash == 0)
        return "/";
    return std::string(p.substr(0, slash));
}

std::string appendingPathComponent(std::string_view path, std::string_view component)
{
    std::string out(trimTrailingSlashes(path));
    while (!component.empty() && component.front() == '/')
        component.remove_prefix(1);
    // An empty path gives the bare component: "" and "/b" make "b", not "/b".
    if (out.empty())
        return std::string(component);
    if (out != "/")
        out += '/';
    out += component;
    return out;
}

std::string appendingPathExtension(std::string_view path, std::string_view extension)
{
    std::string out(trimTrailingSlashes(path));
    out += '.';
    out += extension;
    return out;
}

}

namespace fnd {

bool isSafeFileName(std::string_view name)
{
    if (name.empty() || name == "." || name == "..")
        return false;
    // C path calls stop at a NUL, so the name used would be shorter than the one checked.
    return name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

}
