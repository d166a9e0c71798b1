#!/bin/sh
# Doxygen's input filter (Doxyfile): the headers' line comments are their descriptions. A
# comment alone on its lines describes what follows it; one at the end of a line describes
# what that line declares (a macro that makes a class, such as KEEL_EXCEPTION, is described
# before it). Words in angle brackets in a comment are text, not HTML. Section rules
# ("// --- Forms ---") stay plain comments.
sed -e '/^[[:space:]]*\/\/ ---/b' -e '/^[[:space:]]*\/\//{
s|<\([A-Za-z][A-Za-z0-9_./-]*\)>|\\<\1\\>|g
s|^\([[:space:]]*\)// |\1/// |
s|^\([[:space:]]*\)//$|\1///|
}' -e 's|^\([A-Z][A-Z0-9_]*(.*)\)[[:space:]][[:space:]]*// \(.*\)$|/// \2\
\1|' -e 's|\([;),{}]\)\([[:space:]][[:space:]]*\)// \(.*\)$|\1\2///< \3|' "$1"
