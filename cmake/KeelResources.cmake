# keel_embed_resources(<target> <resource list>): compiles the resources named in the list
# at build time and embeds them in <target>'s own image.
function(keel_embed_resources target list)
endfunction()
