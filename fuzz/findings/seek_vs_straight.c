/* SPDX-License-Identifier: MIT */
#include <stdio.h>
#include <string.h>
#include <stdlib.h>
#include <velmo/velmo.h>
/* A seek on one fresh player against the straight render of another: the
 * first frame at which the 2000 frames after the seek differ.
 * Usage: seek_vs_straight TUNE STAGE MS (STAGE 0 exact, 1 click-free). */
int main(int argc, char** argv){
  if (argc < 4) { fprintf(stderr, "usage: seek_vs_straight TUNE STAGE MS\n"); return 2; }
  int stage = atoi(argv[2]); long ms = atol(argv[3]);
  velmo_status st; velmo_player*a=velmo_open_file(argv[1],&st), *b=velmo_open_file(argv[1],&st);
  velmo_play_options o={0}; o.length_ms=VELMO_ENDLESS;
  velmo_set_output_stage(a,stage); velmo_set_output_stage(b,stage);
  velmo_play_song(a,0,&o); velmo_play_song(b,0,&o);
  long at = (ms*44100+500)/1000;
  static short s1[2*200000], s2[2*2000];
  size_t n1 = velmo_render(a,s1,at+2000);
  printf("seek %d\n", velmo_seek(b, ms));
  size_t n2 = velmo_render(b,s2,2000);
  long first=-1; for (long i=0;i<4000;i++) if (s1[2*at+i]!=s2[i]) {first=i/2;break;}
  printf("stage %d ms %ld: n %zu %zu first difference at frame %ld", stage, ms, n1, n2, first);
  if (first>=0) printf(" (%d %d vs %d %d)", s1[2*(at+first)], s1[2*(at+first)+1], s2[2*first], s2[2*first+1]);
  printf("\n"); return 0;}
