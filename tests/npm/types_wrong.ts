// SPDX-License-Identifier: MIT
// Misuse the declarations must reject: each line marked "wrong" is an error.
import { loadVelmo } from 'velmo';

const velmo = await loadVelmo({ exact: 1 });  // wrong
const player = velmo.open('tune.qem');  // wrong
player.render('all');  // wrong
const pcm: Float32Array = player.render(735);  // wrong
player.info = player.info;  // wrong
const title: string = player.info.title;  // wrong
player.seek();  // wrong
