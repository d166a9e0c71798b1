/* The linker-gathered lists of a Windows program (objects/Sections.h), kept whole.
   The pieces `.rdata$keel_<list>_{a,m,z}` are referenced by nothing but the code that
   walks them, so --gc-sections would drop every entry (a back end's registration among
   them) and leave the two markers. Here they get an output section of their own, ahead of
   .rdata so that this rule, with KEEP, is the one that takes them; sorted by name as the
   grouped-section rule would sort them. Added to the default script with -T (INSERT). */
SECTIONS
{
  .keel BLOCK(__section_alignment__) :
  {
    KEEP (*(SORT(.rdata$keel_*)))
  }
}
INSERT BEFORE .rdata;
